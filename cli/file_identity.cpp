// File identity: device and file number on POSIX, volume serial and file index on Windows.
#include "cli/file_identity.h"

#include <cstdint>
#include <optional>

#include "cli/tool_error.h"

#ifdef _WIN32
#include <windows.h>

#include <filesystem>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace wexo::cli {

namespace {

// The pair names a file only as a whole: file numbers repeat across devices, so equality compares
// both members.
struct Identity {
  std::uint64_t Device = 0;
  std::uint64_t File = 0;
  friend bool operator==(const Identity&, const Identity&) = default;
};

#ifdef _WIN32
// Gives no identity for an invalid handle or a failed query. The handle stays open and remains the
// caller's to close.
std::optional<Identity> IdentityOfHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &info)) return std::nullopt;
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined;
  // high 1 and low 5 give 0x100000005.
  return Identity{info.dwVolumeSerialNumber, std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
}

std::optional<Identity> IdentityOf(const std::string& path) {
  if (path == "-") return IdentityOfHandle(GetStdHandle(STD_INPUT_HANDLE));
  const std::wstring wide = std::filesystem::u8path(path).wstring();
  // Zero access: asks for nothing but the attributes, so an input held open by others is still seen.
  const HANDLE handle = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const std::optional<Identity> identity = IdentityOfHandle(handle);
  // Only a handle opened here is closed; the standard input handle returned earlier belongs to the
  // process.
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  return identity;
}
#else
std::optional<Identity> IdentityOf(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link gets its target's identity; fstat does the same job for
  // a file redirected into standard input.
  const int result = path == "-" ? ::fstat(STDIN_FILENO, &info) : ::stat(path.c_str(), &info);
  if (result != 0) return std::nullopt;
  return Identity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}
#endif

}  // namespace

void RefuseOutputThatIsAnInput(const std::string& output, std::span<const NamedInput> inputs) {
  const std::optional<Identity> target = IdentityOf(output);
  // With no identity for the output, as when nothing exists there yet, no input can match.
  if (!target) return;
  for (const NamedInput& input : inputs) {
    // An input that cannot be identified yields an empty optional, which never equals the filled
    // target, so it is skipped.
    if (IdentityOf(input.Path) != target) continue;
    const std::string where = input.Path == "-" ? "standard input" : input.Path;
    throw InputError(output, "is the same file as " + input.What + " (" + where +
                                 "); writing it would replace an input, so choose another output");
  }
}

}  // namespace wexo::cli
