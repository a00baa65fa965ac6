// Byte files on POSIX: errno values become the codes of the I/O error table.
#include "platform/byte_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/errors.h"
#include "platform/posix/fault_hooks.h"
#include "platform/posix/posix_compat.h"

namespace wexo {

namespace {

enum class Op { kRead, kWrite, kOther };

int CodeOf(int err, Op op) noexcept {
  switch (err) {
    case ENOENT: return io_code::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG: return io_code::kInvalidFilename;
    case EMFILE:
    case ENFILE: return io_code::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return io_code::kAccessDenied;
    case ENOSPC:
    case EFBIG:
#ifdef EDQUOT
    case EDQUOT:
#endif
      return io_code::kDiskFull;
    // EIO's own number would read as "File access denied"; the platform's read and write fault
    // codes say what happened.
    case EIO: return op == Op::kWrite ? 29 : 30;
    default: return err;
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

void ByteFile::Open(const ShortText& path) {
  if (IsOpen()) Close();
  const int fd = ::open(path.CStr(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseErrno();
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw EInOutError(io_code::kAccessDenied);
  }
  handle_ = fd;
  posix_hooks::FileOpened();
}

void ByteFile::Create(const ShortText& path) {
  if (IsOpen()) Close();
  const int fd = ::open(path.CStr(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) RaiseErrno();
  handle_ = fd;
  posix_hooks::FileOpened();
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

bool FileExists(const ShortText& path) noexcept {
  struct stat st {};
  if (::stat(path.CStr(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // A name that starts with "." is what counts as hidden here, as it does under Wine.
  const std::string_view name = path.View();
  const auto slash = name.find_last_of('/');
  const std::string_view base = slash == std::string_view::npos ? name : name.substr(slash + 1);
  return base.empty() || base.front() != '.';
}

}  // namespace wexo
