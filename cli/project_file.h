// The project file: one UTF-8 file of Key=value lines that describes a whole installer, read by
// `wexo pack --project FILE`.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wexo::cli {

/// The keys a project file may hold, in the order the help lists them.
inline constexpr std::array<std::string_view, 24> kProjectKeys = {
    "Stub",        "Arch",        "Setup",          "Messages",        "Title",          "Icon",
    "ProductName", "ProductVersion", "FileVersion", "CompanyName",     "FileDescription", "LegalCopyright",
    "OriginalFilename", "SetupData", "InstallationData", "SkipPrompt", "CodePage",       "Output",
    // A packed folder (wexo pack --files).
    "Files", "FolderName", "AppId", "StartMenu", "AllUsers", "Compression"};

/// The suggested name of a project file.
inline constexpr std::string_view kProjectFileName = "installer.wexo";

class ProjectFile {
 public:
  /// The value of key (one of kProjectKeys), paths made relative to where the tool runs; none when
  /// the file does not set it.
  std::optional<std::string> Value(std::string_view key) const;
  /// SkipPrompt as a flag.
  bool SkipPrompt() const;
  /// AllUsers as a flag.
  bool AllUsers() const;
  const std::string& Path() const noexcept { return path_; }

 private:
  friend ProjectFile ReadProjectFile(const std::string& path);
  std::string path_;
  std::vector<std::pair<std::string_view, std::string>> values_;
};

/// Reads and checks a project file. Keys are matched in any case; '#' starts a comment line; the
/// blanks around a key and its value are dropped, and a value is taken as written (no escapes, so
/// Windows paths keep their backslashes). Raises InputError "path:line: reason" for a line that is
/// not Key=value, is not UTF-8, names an unknown key or one given before, has an empty value, or a
/// value the key cannot take (Arch x86|x64, SkipPrompt 0|1, a code page, a version); InputError
/// naming the file when it cannot be read.
ProjectFile ReadProjectFile(const std::string& path);

}  // namespace wexo::cli
