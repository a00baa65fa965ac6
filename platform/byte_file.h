// Byte files: files opened for random access with exact reads and writes.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/short_text.h"

namespace wexo {

/// A file opened for random access with a record size of one byte. Paths are UTF-8. Every failure
/// raises EInOutError with the code of the I/O error table; a short read is code 100, a short
/// write 101. The destructor closes quietly; Close() reports a failed close.
class ByteFile {
 public:
  ByteFile() noexcept = default;
  ~ByteFile();
  ByteFile(const ByteFile&) = delete;
  ByteFile& operator=(const ByteFile&) = delete;

  /// Opens an existing file for reading; others may go on reading and writing it.
  void Open(std::string_view path);
  /// Opens an existing file for reading that others may only read while it is open: nobody can
  /// write, delete or rename it.
  void OpenDenyingWriters(std::string_view path);
  /// Makes the file, or truncates an existing one, and opens it for writing.
  void Create(std::string_view path);
  /// Makes a new file for reading and writing that others may only read: false, and nothing
  /// opened, when the name is taken.
  bool CreateNew(std::string_view path);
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
  /// Trades the handle of a file open for writing for one that only reads and admits readers only,
  /// without ever letting go of the file: nobody can delete, rename or replace it in between.
  /// Raises when the writing handle's close fails, or when another holds the file for writing; the
  /// file stays open all the same, so that its removal can still go through its handle.
  void HoldForReading();
  /// Closes the file without a report, for a file whose close can lose nothing (one only read).
  void CloseQuietly() noexcept;
  bool IsOpen() const noexcept { return handle_ != kNoHandle; }
  /// The platform's handle, for the platform's own use.
  std::intptr_t NativeHandle() const noexcept { return handle_; }

 private:
  // The sharing is the platform's own value (Win32 FILE_SHARE_* bits); POSIX has none to give.
  void OpenWithSharing(std::string_view path, std::uint32_t sharing);

  static constexpr std::intptr_t kNoHandle = -1;
  std::intptr_t handle_ = kNoHandle;
};

/// True only for an existing ordinary file: a directory, a hidden or a system file counts as missing.
bool FileExists(std::string_view path) noexcept;

}  // namespace wexo
