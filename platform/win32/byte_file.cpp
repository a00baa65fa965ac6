// Byte files over the Win32 file API: GetLastError values are the codes of the I/O error table.
#include "platform/byte_file.h"

#include <windows.h>

#include "platform/errors.h"
#include "platform/win32/scoped_handle.h"
#include "platform/win32/win_text.h"

namespace wexo {

namespace {

// A scanner that holds a freshly downloaded installer open keeps it for well under this.
constexpr DWORD kSharingRetryMs = 2000;
constexpr DWORD kSharingPollMs = 50;

enum class Op { kRead, kWrite, kOther };

int CodeOf(DWORD error, Op op) noexcept {
  // The table's "Disk full" is the code of a short write, whatever the platform calls the cause.
  if (op == Op::kWrite && (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL)) {
    return io_code::kDiskFull;
  }
  return static_cast<int>(error);
}

[[noreturn]] void RaiseLastError(Op op = Op::kOther) { throw EInOutError(CodeOf(::GetLastError(), op)); }

HANDLE Handle(std::intptr_t handle) noexcept { return reinterpret_cast<HANDLE>(handle); }
std::intptr_t Native(HANDLE handle) noexcept { return reinterpret_cast<std::intptr_t>(handle); }

// Takes the handle out of a byte file's slot into its owner, leaving the slot empty.
win32::FileHandle Take(std::intptr_t& slot) noexcept {
  const std::intptr_t handle = slot;
  slot = -1;
  return win32::FileHandle(Handle(handle));
}

}  // namespace

ByteFile::~ByteFile() { Take(handle_); }

void ByteFile::Open(std::string_view path) { OpenWithSharing(path, FILE_SHARE_READ | FILE_SHARE_WRITE); }

void ByteFile::OpenDenyingWriters(std::string_view path) { OpenWithSharing(path, FILE_SHARE_READ); }

void ByteFile::OpenWithSharing(std::string_view path, std::uint32_t sharing) {
  if (IsOpen()) Close();
  const std::wstring name = win32::FilePath(path);
  const DWORD start = ::GetTickCount();
  for (;;) {
    const HANDLE h = ::CreateFileW(name.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      handle_ = reinterpret_cast<std::intptr_t>(h);
      return;
    }
    if (::GetLastError() != ERROR_SHARING_VIOLATION || ::GetTickCount() - start >= kSharingRetryMs) {
      RaiseLastError();
    }
    ::Sleep(kSharingPollMs);
  }
}

void ByteFile::Create(std::string_view path) {
  if (IsOpen()) Close();
  const HANDLE h = ::CreateFileW(win32::FilePath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                 CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) RaiseLastError();
  handle_ = reinterpret_cast<std::intptr_t>(h);
}

bool ByteFile::CreateNew(std::string_view path) {
  if (IsOpen()) Close();
  // No delete sharing either: while this handle lives, nobody can rename the file or put another
  // in its place.
  const HANDLE h = ::CreateFileW(win32::FilePath(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                 nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (::GetLastError() == ERROR_FILE_EXISTS || ::GetLastError() == ERROR_ALREADY_EXISTS) return false;
    RaiseLastError();
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
  return true;
}

void ByteFile::Seek(std::int64_t position) {
  if (position < 0) throw EInOutError(io_code::kNegativeSeek);
  LARGE_INTEGER to;
  to.QuadPart = position;
  if (!::SetFilePointerEx(Handle(handle_), to, nullptr, FILE_BEGIN)) RaiseLastError();
}

void ByteFile::ReadExact(void* buffer, std::uint32_t count) {
  auto* p = static_cast<char*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    DWORD got = 0;
    if (!::ReadFile(Handle(handle_), p + done, count - done, &got, nullptr)) RaiseLastError(Op::kRead);
    if (got == 0) throw EInOutError(io_code::kReadBeyondEnd);
    done += got;
  }
}

void ByteFile::WriteExact(const void* buffer, std::uint32_t count) {
  const auto* p = static_cast<const char*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    DWORD put = 0;
    if (!::WriteFile(Handle(handle_), p + done, count - done, &put, nullptr)) RaiseLastError(Op::kWrite);
    if (put == 0) throw EInOutError(io_code::kDiskFull);
    done += put;
  }
}

std::int64_t ByteFile::Position() {
  LARGE_INTEGER zero;
  zero.QuadPart = 0;
  LARGE_INTEGER at;
  if (!::SetFilePointerEx(Handle(handle_), zero, &at, FILE_CURRENT)) RaiseLastError();
  return at.QuadPart;
}

std::int64_t ByteFile::Size() {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(Handle(handle_), &size)) RaiseLastError();
  return size.QuadPart;
}

void ByteFile::Close() {
  if (!IsOpen()) return;
  if (!Take(handle_).Close()) RaiseLastError(Op::kWrite);
}

void ByteFile::HoldForReading() {
  // The new handle must admit the writing one until that is closed; a second trade then takes the
  // write sharing away. A writer that got in between makes that second trade fail. Whatever fails,
  // a handle to the file stays, so that the run clean-up still removes the file through it.
  win32::FileHandle shared(
      ::ReOpenFile(Handle(handle_), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, 0));
  if (!shared.Valid()) RaiseLastError();
  win32::FileHandle writing = Take(handle_);
  handle_ = Native(shared.Release());
  if (!writing.Close()) RaiseLastError(Op::kWrite);
  win32::FileHandle held(::ReOpenFile(Handle(handle_), GENERIC_READ, FILE_SHARE_READ, 0));
  if (!held.Valid()) RaiseLastError();
  const win32::FileHandle sharedGoes = Take(handle_);
  handle_ = Native(held.Release());
}

void ByteFile::CloseQuietly() noexcept { Take(handle_); }

bool FileExists(std::string_view path) noexcept {
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  try {
    attributes = ::GetFileAttributesW(win32::FilePath(path).c_str());
  } catch (...) {
    return false;
  }
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) == 0;
}

}  // namespace wexo
