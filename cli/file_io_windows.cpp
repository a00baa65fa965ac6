// The tool's own file handling on Windows: the W calls with UTF-8 names made wide, positional reads,
// and a console handler that removes the temporary files when Ctrl+C or a closing console ends the
// tool. Error texts are the C library's for the nearest errno, so they read as on POSIX.
#ifdef _WIN32
// windows.h first: shellapi.h needs its types.
#include <windows.h>
// (kept apart so that sorting leaves the order)
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "cli/file_io.h"
#include "cli/tool_error.h"

namespace wexo::cli {

namespace {

int ErrnoOf(DWORD error) noexcept {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    default:
      return EIO;
  }
}

std::string Reason(const char* what, DWORD error) {
  return std::string(what) + ": " + std::strerror(ErrnoOf(error));
}

std::wstring Wide(const std::string& utf8) { return std::filesystem::u8path(utf8).wstring(); }

HANDLE AsHandle(std::intptr_t native) noexcept { return reinterpret_cast<HANDLE>(native); }

HANDLE OpenOrdinaryFile(const std::string& path, std::int64_t& size) {
  // Backup semantics open a directory too, so that it is named for what it is.
  const HANDLE file =
      CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw InputError(path, Reason("cannot open it", GetLastError()));
  BY_HANDLE_FILE_INFORMATION info{};
  LARGE_INTEGER fileSize{};
  const bool known = GetFileInformationByHandle(file, &info) != 0;
  const DWORD error = GetLastError();
  if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(file);
    throw InputError(path, "is a directory, not a file");
  }
  if (!known || GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &fileSize)) {
    CloseHandle(file);
    throw InputError(path, known ? "is not an ordinary file" : Reason("cannot read it", error));
  }
  size = fileSize.QuadPart;
  return file;
}

bool WriteAll(HANDLE file, const std::uint8_t* data, std::size_t size, DWORD& error) {
  while (size > 0) {
    DWORD n = 0;
    const auto piece = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 20));
    if (!WriteFile(file, data, piece, &n, nullptr) || n == 0) {
      error = n == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_DISK_FULL : GetLastError();
      return false;
    }
    data += n;
    size -= n;
  }
  return true;
}

// The temporary files of this process, removed by the console handler. Fixed storage, since the
// handler runs on a thread of its own while the tool works on.
constexpr std::size_t kSlots = 8;
constexpr std::size_t kMaxTempPath = 4096;
std::array<std::array<wchar_t, kMaxTempPath>, kSlots> tempPaths{};
std::atomic<bool> slotUsed[kSlots] = {};

BOOL WINAPI RemoveTempFilesAndEnd(DWORD) {
  for (std::size_t i = 0; i < kSlots; ++i) {
    // The files are open with FILE_SHARE_DELETE: they go when the ending process closes them.
    if (slotUsed[i]) DeleteFileW(tempPaths[i].data());
  }
  return FALSE;  // the default handler ends the process
}

void InstallInterruptionHandler() {
  static const bool installed = SetConsoleCtrlHandler(RemoveTempFilesAndEnd, TRUE) != 0;
  (void)installed;
}

int ClaimSlot(const std::wstring& path) {
  if (path.size() >= kMaxTempPath) return -1;
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (!slotUsed[i]) {
      std::wmemcpy(tempPaths[i].data(), path.c_str(), path.size() + 1);
      slotUsed[i] = true;
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace

std::vector<std::string> ProcessArguments(int, char**) {
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // A console shows the UTF-8 the tool writes as such.
  SetConsoleOutputCP(CP_UTF8);
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; wide != nullptr && i < count; ++i) {
    const std::u8string utf8 = std::filesystem::path(wide[i]).u8string();
    arguments.emplace_back(utf8.begin(), utf8.end());
  }
  LocalFree(wide);
  return arguments;
}

std::uint64_t InputFileSize(const std::string& path) {
  // The attributes first, so that a missing file reads as it does from stat on POSIX.
  WIN32_FILE_ATTRIBUTE_DATA attributes{};
  if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &attributes))
    throw InputError(path, Reason("cannot read it", GetLastError()));
  std::int64_t size = 0;
  CloseHandle(OpenOrdinaryFile(path, size));
  return static_cast<std::uint64_t>(size);
}

FileView::FileView(const std::string& path) : path_(path) {
  fd_ = reinterpret_cast<std::intptr_t>(OpenOrdinaryFile(path, size_));
}

FileView::~FileView() { CloseHandle(AsHandle(fd_)); }

std::size_t FileView::ReadInto(std::int64_t offset, std::span<std::uint8_t> buffer) const {
  std::size_t done = 0;
  while (done < buffer.size()) {
    OVERLAPPED at{};
    const auto position = static_cast<std::uint64_t>(offset) + done;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD n = 0;
    const auto piece = static_cast<DWORD>(std::min<std::size_t>(buffer.size() - done, 1u << 30));
    if (!ReadFile(AsHandle(fd_), buffer.data() + done, piece, &n, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      throw InputError(path_, Reason("cannot read it", GetLastError()));
    }
    if (n == 0) break;
    done += n;
  }
  return done;
}

bool InputStream::CopyRestTo(std::intptr_t, const std::string&) { return false; }

namespace {

// Makes something under a name beside path that no one else picks by chance: make(candidate) is
// true once it has made it, false with GetLastError() set when it cannot; a name that is taken all
// the same is tried again. Raises InputError naming path with what and the reason.
template <typename Make>
std::filesystem::path MakeBeside(const std::string& path, const char* what, Make make) {
  const std::filesystem::path target = std::filesystem::u8path(path);
  for (unsigned attempt = 0;; ++attempt) {
    wchar_t suffix[32];
    swprintf(suffix, 32, L".wexo-%08lx%04x",
             static_cast<unsigned long>(GetTickCount() ^ GetCurrentProcessId() << 8), attempt);
    const std::filesystem::path candidate =
        target.parent_path() / (L"." + target.filename().wstring() + suffix);
    if (make(candidate)) return candidate;
    const DWORD error = GetLastError();
    if ((error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) || attempt == 100)
      throw InputError(path, Reason(what, error));
  }
}

}  // namespace

OutputFile::OutputFile(const std::string& path) : path_(path) {
  InstallInterruptionHandler();
  // CREATE_NEW refuses a name that is taken.
  const std::filesystem::path temp =
      MakeBeside(path, "cannot write it", [this](const std::filesystem::path& at) {
        const std::wstring wide = at.wstring();
        const HANDLE file =
            CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        fd_ = reinterpret_cast<std::intptr_t>(file);
        slot_ = ClaimSlot(wide);
        return true;
      });
  const std::u8string utf8 = temp.u8string();
  tempPath_.assign(utf8.begin(), utf8.end());
}

OutputFile::~OutputFile() {
  if (fd_ != -1) CloseHandle(AsHandle(fd_));
  if (!committed_) DeleteFileW(Wide(tempPath_).c_str());
  if (slot_ >= 0) slotUsed[slot_] = false;
}

void OutputFile::Write(std::span<const std::uint8_t> bytes) {
  DWORD error = 0;
  if (!WriteAll(AsHandle(fd_), bytes.data(), bytes.size(), error))
    throw InputError(path_, Reason("cannot write it", error));
}

void OutputFile::Patch(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  LARGE_INTEGER to{}, end{};
  to.QuadPart = static_cast<LONGLONG>(offset);
  DWORD error = 0;
  const bool done = SetFilePointerEx(AsHandle(fd_), to, nullptr, FILE_BEGIN) &&
                    WriteAll(AsHandle(fd_), bytes.data(), bytes.size(), error) &&
                    SetFilePointerEx(AsHandle(fd_), LARGE_INTEGER{}, &end, FILE_END);
  if (!done) throw InputError(path_, Reason("cannot write it", error != 0 ? error : GetLastError()));
}

PrivateFolder::PrivateFolder(const std::string& path) {
  // The folder takes the access list of its parent, as the output itself does.
  const std::filesystem::path folder = MakeBeside(
      path, "cannot make a folder beside it",
      [](const std::filesystem::path& at) { return CreateDirectoryW(at.wstring().c_str(), nullptr) != 0; });
  const std::u8string utf8 = folder.u8string();
  path_.assign(utf8.begin(), utf8.end());
}

void OutputFile::Finish() {
  const HANDLE file = AsHandle(fd_);
  fd_ = -1;
  const bool flushed = FlushFileBuffers(file) != 0;
  const DWORD error = GetLastError();
  if (!CloseHandle(file) || !flushed)
    throw InputError(path_, Reason("cannot write it", flushed ? GetLastError() : error));
}

// On Windows the folder goes when the tool fails; a Ctrl+C in the middle leaves it under its
// temporary name, which the console handler does not walk.
TempFolder::TempFolder(const std::string& path) : path_(path) {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::absolute(PathOf(path)).lexically_normal();
  if (std::filesystem::symlink_status(target, error).type() != std::filesystem::file_type::not_found)
    throw InputError(
        path, "it exists already; extract makes the folder itself, so that nothing of another is mixed in");
  for (unsigned attempt = 0;; ++attempt) {
    temp_ = target.parent_path() / (L"." + target.filename().wstring() + L".wexo-" +
                                    std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(attempt));
    if (CreateDirectoryW(temp_.c_str(), nullptr)) break;
    if (GetLastError() != ERROR_ALREADY_EXISTS || attempt > 100)
      throw InputError(path, "cannot make the folder");
  }
}

TempFolder::~TempFolder() {
  if (committed_) return;
  std::error_code ignored;
  std::filesystem::remove_all(temp_, ignored);
}

void TempFolder::Commit() {
  if (!MoveFileExW(temp_.c_str(), PathOf(path_).c_str(), 0))
    throw InputError(path_, "cannot make the folder");
  committed_ = true;
}

}  // namespace wexo::cli

#endif  // _WIN32
