// The tool's own file handling: whole input files, random reads of an installer, and output files
// that appear complete or not at all.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "pack/bytes.h"

namespace wexo::cli {

class Progress;

/// The size of an ordinary file. Raises InputError naming the file and the reason.
std::uint64_t InputFileSize(const std::string& path);
/// The whole file. Raises InputError naming the file and the reason.
pack::Bytes ReadInputFile(const std::string& path);

/// An installer opened for reading at any offset.
class FileView {
 public:
  /// Raises InputError when the file cannot be opened or is no ordinary file.
  explicit FileView(const std::string& path);
  ~FileView();
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;

  std::int64_t Size() const noexcept { return size_; }
  const std::string& Path() const noexcept { return path_; }
  /// Up to count bytes from offset; fewer at the end of the file. Raises InputError on a read error.
  pack::Bytes Read(std::int64_t offset, std::size_t count) const;

 private:
  std::string path_;
  int fd_ = -1;
  std::int64_t size_ = 0;
};

/// A file written under a temporary name beside its final path and renamed there by Commit(), so
/// that a failure or an interruption leaves neither a partial file nor the temporary one.
class OutputFile {
 public:
  /// Raises InputError when the temporary file cannot be made.
  explicit OutputFile(const std::string& path);
  /// Removes the temporary file unless Commit() has run.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  /// Raises InputError naming the final path when the write fails.
  void Write(std::span<const std::uint8_t> bytes, Progress* progress = nullptr);
  /// Flushes, closes and renames the file to its final path; raises InputError on failure.
  void Commit();
  const std::string& Path() const noexcept { return path_; }

 private:
  std::string path_;
  std::string tempPath_;
  int fd_ = -1;
  int slot_ = -1;  // in the table the interruption handler removes files from
  bool committed_ = false;
};

}  // namespace wexo::cli
