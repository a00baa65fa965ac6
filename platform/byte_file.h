// Byte files: files opened for random access with exact reads and writes.
#pragma once

#include <cstdint>

#include "platform/short_text.h"

namespace wexo {

/// A file opened for random access with a record size of one byte. Every failure raises
/// EInOutError with the code of the I/O error table; a short read is code 100, a short write 101.
/// The destructor closes quietly; Close() reports a failed close.
class ByteFile {
 public:
  ByteFile() noexcept = default;
  ~ByteFile();
  ByteFile(const ByteFile&) = delete;
  ByteFile& operator=(const ByteFile&) = delete;

  /// Opens an existing file for reading; others may go on reading and writing it.
  void Open(const ShortText& path);
  /// Makes the file, or truncates an existing one, and opens it for writing.
  void Create(const ShortText& path);
  /// Moves to an absolute position; a negative one raises code 131, a position past the end is allowed.
  void Seek(std::int64_t position);
  /// Reads exactly count bytes, or raises ("Read beyond end of file" when the file ends first).
  void ReadExact(void* buffer, std::uint32_t count);
  /// Writes exactly count bytes, or raises ("Disk full" when fewer were taken).
  void WriteExact(const void* buffer, std::uint32_t count);
  std::int64_t Position();
  std::int64_t Size();
  /// Closes the file; raises when the close fails (the file counts as closed all the same).
  void Close();
  bool IsOpen() const noexcept { return handle_ != kNoHandle; }

 private:
  static constexpr std::intptr_t kNoHandle = -1;
  std::intptr_t handle_ = kNoHandle;
};

/// True only for an existing ordinary file: a directory, a hidden or a system file counts as missing.
bool FileExists(const ShortText& path) noexcept;

}  // namespace wexo
