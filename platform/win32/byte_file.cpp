// Byte files over the Win32 file API: GetLastError values are the codes of the I/O error table.
#include "platform/byte_file.h"

#include <windows.h>

#include "platform/errors.h"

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

}  // namespace

ByteFile::~ByteFile() {
  if (IsOpen()) ::CloseHandle(Handle(handle_));
}

void ByteFile::Open(const ShortText& path) {
  if (IsOpen()) Close();
  const DWORD start = ::GetTickCount();
  for (;;) {
    const HANDLE h = ::CreateFileA(path.CStr(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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

void ByteFile::Create(const ShortText& path) {
  if (IsOpen()) Close();
  const HANDLE h = ::CreateFileA(path.CStr(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) RaiseLastError();
  handle_ = reinterpret_cast<std::intptr_t>(h);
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
  const HANDLE h = Handle(handle_);
  handle_ = kNoHandle;
  if (!::CloseHandle(h)) RaiseLastError(Op::kWrite);
}

bool FileExists(const ShortText& path) noexcept {
  const DWORD attributes = ::GetFileAttributesA(path.CStr());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) == 0;
}

}  // namespace wexo
