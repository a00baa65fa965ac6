// Byte files on POSIX: errno values become the codes of the I/O error table.
#include "platform/byte_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/errors.h"
#include "platform/posix/fault_hooks.h"

namespace wexo {

namespace {

enum class Op { kRead, kWrite, kOther };

int CodeOf(int err, Op op) noexcept {
  switch (err) {
    case ENOENT:
      return io_code::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
      return io_code::kInvalidFilename;
    case EMFILE:
    case ENFILE:
      return io_code::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
      return io_code::kAccessDenied;
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return io_code::kDiskFull;
    // EIO's own number would read as "File access denied"; the platform's read and write fault
    // codes say what happened.
    case EIO:
      return op == Op::kWrite ? 29 : 30;
    default:
      return err;
  }
}

[[noreturn]] void RaiseErrno(Op op = Op::kOther) { throw EInOutError(CodeOf(errno, op)); }

int Fd(std::intptr_t handle) noexcept { return static_cast<int>(handle); }

}  // namespace

ByteFile::~ByteFile() {
  if (IsOpen()) {
    ::close(Fd(handle_));
    posix_hooks::FileClosed();
  }
}

void ByteFile::Open(std::string_view path) { OpenWithSharing(path, 0); }

// POSIX keeps no sharing modes: a file held against writers is opened like any other.
void ByteFile::OpenDenyingWriters(std::string_view path) { OpenWithSharing(path, 0); }

void ByteFile::OpenWithSharing(std::string_view path, std::uint32_t) {
  if (IsOpen()) Close();
  const std::string name(path);
  posix_hooks::BeforeOpen(name);
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseErrno();
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw EInOutError(io_code::kAccessDenied);
  }
  handle_ = fd;
  posix_hooks::FileOpened();
}

void ByteFile::Create(std::string_view path) {
  if (IsOpen()) Close();
  const int fd = ::open(std::string(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) RaiseErrno();
  handle_ = fd;
  posix_hooks::FileOpened();
}

bool ByteFile::CreateNew(std::string_view path) {
  if (IsOpen()) Close();
  const int fd = ::open(std::string(path).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    RaiseErrno();
  }
  handle_ = fd;
  posix_hooks::FileOpened();
  return true;
}

void ByteFile::Seek(std::int64_t position) {
  if (position < 0) throw EInOutError(io_code::kNegativeSeek);
  if (::lseek(Fd(handle_), static_cast<off_t>(position), SEEK_SET) < 0) RaiseErrno();
}

void ByteFile::ReadExact(void* buffer, std::uint32_t count) {
  posix_hooks::BeforeRead();
  auto* p = static_cast<char*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    const ssize_t n = ::read(Fd(handle_), p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseErrno(Op::kRead);
    }
    if (n == 0) throw EInOutError(io_code::kReadBeyondEnd);
    done += static_cast<std::uint32_t>(n);
  }
}

void ByteFile::WriteExact(const void* buffer, std::uint32_t count) {
  posix_hooks::BeforeWrite();
  const auto* p = static_cast<const char*>(buffer);
  std::uint32_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(Fd(handle_), p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseErrno(Op::kWrite);
    }
    if (n == 0) throw EInOutError(io_code::kDiskFull);
    done += static_cast<std::uint32_t>(n);
  }
}

std::int64_t ByteFile::Position() {
  const off_t at = ::lseek(Fd(handle_), 0, SEEK_CUR);
  if (at < 0) RaiseErrno();
  return at;
}

std::int64_t ByteFile::Size() {
  struct stat st {};
  if (::fstat(Fd(handle_), &st) != 0) RaiseErrno();
  return st.st_size;
}

void ByteFile::Close() {
  if (!IsOpen()) return;
  const int fd = Fd(handle_);
  handle_ = kNoHandle;
  posix_hooks::FileClosed();
  if (::close(fd) != 0) RaiseErrno(Op::kWrite);
  posix_hooks::AfterClose();
}

void ByteFile::HoldForReading() {
  // POSIX knows no sharing modes, so the file is kept through a second descriptor while the
  // writing one is closed, a close that can fail as it does on Windows.
  posix_hooks::BeforeHoldForReading();
  const int fd = ::fcntl(Fd(handle_), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) RaiseErrno();
  posix_hooks::FileOpened();
  try {
    Close();
  } catch (...) {
    handle_ = fd;  // still held, so that its removal goes through it, as on Windows
    throw;
  }
  handle_ = fd;
}

void ByteFile::CloseQuietly() noexcept {
  if (!IsOpen()) return;
  ::close(Fd(handle_));
  handle_ = kNoHandle;
  posix_hooks::FileClosed();
}

bool FileExists(std::string_view path) noexcept {
  struct stat st {};
  try {
    if (::stat(std::string(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  } catch (...) {
    return false;
  }
  // A name that starts with "." is what counts as hidden here, as it does under Wine.
  const std::string_view name = path;
  const auto slash = name.find_last_of('/');
  const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  return base.empty() || base.front() != '.';
}

}  // namespace wexo
