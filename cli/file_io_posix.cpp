// The tool's own file handling on POSIX: descriptors, pread, mkstemp, and signal handlers that
// remove the temporary files.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

#include "cli/file_io.h"
#include "cli/progress.h"
#include "cli/tool_error.h"

namespace wexo::cli {

namespace {

std::string Reason(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

int OpenOrdinaryFile(const std::string& path, std::int64_t& size) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw InputError(path, Reason("cannot open it", errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int error = errno;
    ::close(fd);
    if (S_ISDIR(info.st_mode)) throw InputError(path, "is a directory, not a file");
    throw InputError(path,
                     S_ISREG(info.st_mode) ? Reason("cannot read it", error) : "is not an ordinary file");
  }
  size = info.st_size;
  return fd;
}

// Writes the whole buffer; false with errno set when the file takes fewer bytes.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, std::min<std::size_t>(size, 1u << 20));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The temporary files of this process, removed when a signal ends it. Fixed storage, because the
// handler may only touch what needs no allocation.
constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t kSlots = 8;
constexpr std::size_t kMaxTempPath = 4096;
std::array<std::array<char, kMaxTempPath>, kSlots> tempPaths{};
volatile std::sig_atomic_t slotUsed[kSlots] = {};

// The temporary folder of extract --files, removed by the handler with calls that are safe there
// (no allocation): a walk by open, getdents64 and unlinkat, each level on its own descriptor.
std::array<char, kMaxTempPath> tempFolder{};
volatile std::sig_atomic_t tempFolderUsed = 0;

#ifdef __linux__
bool RemoveTreeAt(int parent, const char* name, int depth) {
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0 && depth < 2048) {
    alignas(8) char buffer[2048];
    for (;;) {
      const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
      if (n <= 0) break;
      bool removed = false;
      for (long at = 0; at < n;) {
        struct Entry {
          std::uint64_t Inode;
          std::int64_t Offset;
          unsigned short Length;
          unsigned char Type;
          char Name[1];
        };
        const auto* entry = reinterpret_cast<const Entry*>(buffer + at);
        const char* child = entry->Name;
        if (!(child[0] == '.' && (child[1] == '\0' || (child[1] == '.' && child[2] == '\0')))) {
          if (::unlinkat(fd, child, 0) == 0 || RemoveTreeAt(fd, child, depth + 1)) removed = true;
        }
        at += entry->Length;
      }
      // Names were taken away under the walk: start the listing again from its beginning.
      if (removed) ::lseek(fd, 0, SEEK_SET);
    }
  }
  if (fd >= 0) ::close(fd);
  return ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}
#endif

extern "C" void RemoveTempFilesAndDie(int signal) {
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (slotUsed[i] != 0) ::unlink(tempPaths[i].data());
  }
#ifdef __linux__
  if (tempFolderUsed != 0) RemoveTreeAt(AT_FDCWD, tempFolder.data(), 0);
#endif
  // The handler was installed to run once; the default action now ends the process.
  ::raise(signal);
}

void InstallInterruptionHandler() {
  static const bool installed = [] {
    struct sigaction action {};
    action.sa_handler = RemoveTempFilesAndDie;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : kInterruptions) ::sigaction(signal, &action, nullptr);
    return true;
  }();
  (void)installed;
}

int ClaimSlot(const std::string& path) {
  if (path.size() >= kMaxTempPath) return -1;
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (slotUsed[i] == 0) {
      // The path is complete before the slot counts, so the handler never sees half of it.
      std::memcpy(tempPaths[i].data(), path.c_str(), path.size() + 1);
      slotUsed[i] = 1;
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace

std::vector<std::string> ProcessArguments(int argc, char** argv) { return {argv + 1, argv + argc}; }

std::uint64_t InputFileSize(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw InputError(path, Reason("cannot read it", errno));
  if (S_ISDIR(info.st_mode)) throw InputError(path, "is a directory, not a file");
  if (!S_ISREG(info.st_mode)) throw InputError(path, "is not an ordinary file");
  return static_cast<std::uint64_t>(info.st_size);
}

FileView::FileView(const std::string& path) : path_(path) { fd_ = OpenOrdinaryFile(path, size_); }

FileView::~FileView() { ::close(static_cast<int>(fd_)); }

std::size_t FileView::ReadInto(std::int64_t offset, std::span<std::uint8_t> buffer) const {
  std::size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n = ::pread(static_cast<int>(fd_), buffer.data() + done, buffer.size() - done,
                              offset + static_cast<std::int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw InputError(path_, Reason("cannot read it", errno));
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

bool InputStream::CopyRestTo(std::intptr_t native, const std::string& outputPath) {
  const int fd = static_cast<int>(native);
  // In pieces, so that the progress line moves.
  constexpr std::size_t kPiece = 4u << 20;
  bool first = true;
  while (at_ < file_.Size()) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(file_.Size() - at_, kPiece));
    off_t from = at_;
    const ssize_t n = ::copy_file_range(static_cast<int>(file_.Native()), &from, fd, nullptr, want, 0);
    if (n < 0 && errno == EINTR) continue;
    // Filesystems and kernels that cannot copy between these two files say so on the first call.
    if (n < 0 && first && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL))
      return false;
    if (n < 0) throw InputError(outputPath, Reason("cannot write it", errno));
    if (n == 0) throw InputError(file_.Path(), "it changed while it was read");
    first = false;
    // The copy is made durable by Commit's fsync; starting the write-back of each piece now lets
    // the disk work while the next piece is copied, instead of all of it at the end.
    const off_t written = ::lseek(fd, 0, SEEK_CUR);
    if (written > n) ::sync_file_range(fd, written - n, n, SYNC_FILE_RANGE_WRITE);
    Advance(static_cast<std::size_t>(n));
  }
  return true;
}

OutputFile::OutputFile(const std::string& path) : path_(path) {
  InstallInterruptionHandler();
  const std::filesystem::path target(path);
  std::filesystem::path temp = target.parent_path() / ("." + target.filename().string() + ".wexo-XXXXXX");
  tempPath_ = temp.string();
  // A signal between making the file and recording it would leave the file behind: it waits.
  sigset_t interruptions, before;
  sigemptyset(&interruptions);
  for (const int signal : kInterruptions) sigaddset(&interruptions, signal);
  ::sigprocmask(SIG_BLOCK, &interruptions, &before);
  fd_ = ::mkstemp(tempPath_.data());
  const int error = errno;
  if (fd_ >= 0) slot_ = ClaimSlot(tempPath_);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  if (fd_ < 0) throw InputError(path, Reason("cannot write it", error));
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(static_cast<int>(fd_));
  if (!committed_) ::unlink(tempPath_.c_str());
  if (slot_ >= 0) slotUsed[slot_] = 0;
}

void OutputFile::Write(std::span<const std::uint8_t> bytes) {
  if (!WriteAll(static_cast<int>(fd_), bytes.data(), bytes.size()))
    throw InputError(path_, Reason("cannot write it", errno));
}

void OutputFile::Patch(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  const ssize_t n = ::pwrite(static_cast<int>(fd_), bytes.data(), bytes.size(), static_cast<off_t>(offset));
  if (n != static_cast<ssize_t>(bytes.size()))
    throw InputError(path_, Reason("cannot write it", n < 0 ? errno : ENOSPC));
}

PrivateFolder::PrivateFolder(const std::string& path) {
  const std::filesystem::path target(path);
  std::string name = (target.parent_path() / ("." + target.filename().string() + ".wexo-XXXXXX")).string();
  // mkdtemp makes it with mode 0700.
  if (::mkdtemp(name.data()) == nullptr)
    throw InputError(path, Reason("cannot make a folder beside it", errno));
  path_ = name;
}

void OutputFile::Finish() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const int fd = static_cast<int>(fd_);
  fd_ = -1;
  const bool written = ::fchmod(fd, 0666 & ~mask) == 0 && ::fsync(fd) == 0;
  const int error = errno;
  if (::close(fd) != 0 || !written)
    throw InputError(path_, Reason("cannot write it", written ? errno : error));
}

TempFolder::TempFolder(const std::string& path) : path_(path) {
  InstallInterruptionHandler();
  std::error_code error;
  if (std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found)
    throw InputError(
        path, "it exists already; extract makes the folder itself, so that nothing of another is mixed in");
  const std::filesystem::path target = std::filesystem::absolute(path).lexically_normal();
  const std::filesystem::path name =
      target.has_filename() ? target.filename() : target.parent_path().filename();
  std::string temp = (target.parent_path() / ("." + name.string() + ".wexo-XXXXXX")).string();
  if (temp.size() >= kMaxTempPath) throw InputError(path, "the path is too long");
  sigset_t interruptions, before;
  sigemptyset(&interruptions);
  for (const int signal : kInterruptions) sigaddset(&interruptions, signal);
  ::sigprocmask(SIG_BLOCK, &interruptions, &before);
  const bool made = ::mkdtemp(temp.data()) != nullptr;
  const int reason = errno;
  if (made && tempFolderUsed == 0) {
    std::memcpy(tempFolder.data(), temp.c_str(), temp.size() + 1);
    tempFolderUsed = 1;
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  if (!made) throw InputError(path, Reason("cannot make the folder", reason));
  temp_ = temp;
}

TempFolder::~TempFolder() {
  if (!committed_) {
    std::error_code ignored;
    std::filesystem::remove_all(temp_, ignored);
  }
  if (std::strcmp(tempFolder.data(), temp_.c_str()) == 0) tempFolderUsed = 0;
}

void TempFolder::Commit() {
  if (::rename(temp_.c_str(), path_.c_str()) != 0)
    throw InputError(path_, Reason("cannot make the folder", errno));
  committed_ = true;
}

}  // namespace wexo::cli

#endif  // !_WIN32
