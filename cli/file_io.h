// The tool's own file handling: whole input files, random reads of an installer, and output files
// that appear complete or not at all.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/progress.h"
#include "pack/byte_stream.h"
#include "pack/bytes.h"

namespace wexo::cli {

/// The arguments of the tool's command line (without the program name) in UTF-8. On Windows they come
/// from the wide command line, and standard output and error are switched to binary, so that the tool
/// writes the same bytes there as on POSIX.
std::vector<std::string> ProcessArguments(int argc, char** argv);

/// The tool's paths are UTF-8 everywhere; on Windows a plain string would go to and come from a
/// path in the ANSI code page, so every conversion goes through these two.
inline std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string Utf8Of(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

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
  /// The descriptor on POSIX, the HANDLE on Windows.
  std::intptr_t Native() const noexcept { return fd_; }
  /// Up to count bytes from offset; fewer at the end of the file. Raises InputError on a read error.
  pack::Bytes Read(std::int64_t offset, std::size_t count) const;
  /// Up to buffer.size() bytes from offset into buffer, how many; fewer only at the end of the file.
  /// Raises InputError on a read error.
  std::size_t ReadInto(std::int64_t offset, std::span<std::uint8_t> buffer) const;

 private:
  std::string path_;
  std::intptr_t fd_ = -1;  // a descriptor on POSIX, a HANDLE on Windows
  std::int64_t size_ = 0;
};

/// An input file read front to back in pieces. With a label, a progress line of that label lives
/// from the first read to the last one. It yields exactly the size the file had when it was opened,
/// and raises InputError when the file ends sooner.
class InputStream final : public pack::ByteSource {
 public:
  explicit InputStream(const std::string& path, std::string progressLabel = {});
  std::uint64_t Size() const override { return static_cast<std::uint64_t>(file_.Size()); }
  std::size_t Read(std::span<std::uint8_t> buffer) override;
  /// Appends what is left of the file to the output file open as native (as FileView::Native),
  /// inside the kernel where it can; false, with nothing copied, where it cannot. Raises InputError on
  /// a read or write error.
  bool CopyRestTo(std::intptr_t native, const std::string& outputPath);

 private:
  void Advance(std::size_t n);

  FileView file_;
  std::int64_t at_ = 0;
  std::string progressLabel_;
  std::optional<Progress> progress_;
};

/// A file written under a temporary name beside its final path and renamed there by Commit(), so
/// that a failure or an interruption leaves neither a partial file nor the temporary one.
class OutputFile final : public pack::ByteSink {
 public:
  /// Raises InputError when the temporary file cannot be made.
  explicit OutputFile(const std::string& path);
  /// Removes the temporary file unless Commit() has run.
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  /// Raises InputError naming the final path when the write fails.
  void Write(std::span<const std::uint8_t> bytes) override;
  /// Overwrites bytes written before; raises InputError naming the final path when that fails.
  void Patch(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
  void CopyFrom(pack::ByteSource& source) override;
  /// Flushes, closes and renames the file to its final path; raises InputError on failure.
  void Commit();
  const std::string& Path() const noexcept { return path_; }

 private:
  friend void CommitTogether(std::span<OutputFile* const> files);
  /// Flushes and closes the file under its temporary name; raises InputError on failure.
  void Finish();

  std::string path_;
  std::string tempPath_;
  std::intptr_t fd_ = -1;  // a descriptor on POSIX, a HANDLE on Windows
  int slot_ = -1;          // in the table the interruption handler removes files from
  bool committed_ = false;
};

/// The folders missing on the way to a folder, made from the top down, and taken away again (those
/// still empty, deepest first) unless Keep() has run: a failed write leaves no folder it made.
class MadeFolders {
 public:
  /// Raises InputError naming the folder that cannot be made, and the reason.
  explicit MadeFolders(const std::string& folder);
  ~MadeFolders();
  MadeFolders(const MadeFolders&) = delete;
  MadeFolders& operator=(const MadeFolders&) = delete;
  void Keep() noexcept { made_.clear(); }

 private:
  std::vector<std::filesystem::path> made_;  // the deepest last
};

/// A new folder beside path that only this user may enter, named after it; removed with
/// everything in it when the scope ends. Raises InputError naming path when it cannot be made.
class PrivateFolder {
 public:
  explicit PrivateFolder(const std::string& path);
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  const std::string& Path() const noexcept { return path_; }

 private:
  std::string path_;
};

/// A folder made under a temporary name beside its final path, filled by the caller and renamed
/// there by Commit(); a failure, or an interruption by a signal (POSIX), takes it away with
/// everything in it. One may exist at a time.
class TempFolder {
 public:
  /// Raises InputError when the folder cannot be made or path already exists.
  explicit TempFolder(const std::string& path);
  /// Removes the folder and its contents unless Commit() has run.
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& Here() const noexcept { return temp_; }
  /// Renames the folder to its final path; raises InputError on failure.
  void Commit();

 private:
  std::string path_;
  std::filesystem::path temp_;
  bool committed_ = false;
};

/// Commits every file or none: all are flushed and closed first, then renamed into place. When a
/// rename fails, the files already in place are taken away again and what stood at their paths
/// before is put back. Raises InputError naming the path that failed.
void CommitTogether(std::span<OutputFile* const> files);

}  // namespace wexo::cli
