// The project file: one UTF-8 file of Key=value lines that describes a whole installer, read by
// `wexo pack --project FILE`.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/pack_identity.h"

namespace wexo::cli {

/// The keys a project file may hold, in the order the help lists them.
inline constexpr std::array<std::string_view, 40> kProjectKeys = {
    "Stub", "Arch", "Setup", "Messages", "Title", "Icon", "ProductName", "ProductVersion", "FileVersion",
    "CompanyName", "FileDescription", "LegalCopyright", "OriginalFilename", "FileVersionNumber",
    "ProductVersionNumber", "FileFlagsMask", "FileFlags", "FileOS", "FileType", "FileSubtype",
    "VersionLanguage", "VersionCodePage", "SetupData", "InstallationData", "SkipPrompt", "CodePage", "Output",
    "Sign",
    // A packed folder (wexo pack --files).
    "Files", "FolderName", "AppId", "StartMenu", "AllUsers", "Compression", "DesktopShortcut", "License",
    "Scope", "Url", "HelpUrl", "Associate"};
/// The keys that may stand on more than one line, each line one more value.
inline constexpr std::array<std::string_view, 2> kRepeatedProjectKeys = {"StartMenu", "Associate"};
/// A key "Version.NAME" sets the version string field NAME beyond the keys above (Comments,
/// InternalName, LegalTrademarks...).
inline constexpr std::string_view kVersionFieldPrefix = "Version.";

/// The suggested name of a project file.
inline constexpr std::string_view kProjectFileName = "installer.wexo";

class ProjectFile {
 public:
  /// The value of key (one of kProjectKeys), paths made relative to where the tool runs; none when
  /// the file does not set it.
  std::optional<std::string> Value(std::string_view key) const;
  /// Every value of a key of kRepeatedProjectKeys, in the file's order.
  std::vector<std::string> Values(std::string_view key) const;
  /// SkipPrompt as a flag, if the file sets it.
  std::optional<bool> SkipPrompt() const;
  /// AllUsers as a flag, if the file sets it.
  std::optional<bool> AllUsers() const;
  /// DesktopShortcut as a flag, if the file sets it.
  std::optional<bool> DesktopShortcut() const { return Flag("DesktopShortcut"); }
  /// The identity the file gives: Icon, the version string fields in the file's order, and the
  /// numbers of the version resource.
  IdentityInputs Identity() const;
  const std::string& Path() const noexcept { return path_; }

 private:
  friend ProjectFile ReadProjectFile(const std::string& path);
  std::optional<bool> Flag(std::string_view key) const;

  std::string path_;
  std::vector<std::pair<std::string, std::string>> values_;
};

/// value as a project file writes a version field: as it is, or in double quotes with \", \\,
/// \n, \r and \t escaped when it has blanks at its ends, a control character or a leading quote.
std::string ProjectValue(std::string_view value);

/// Reads and checks a project file. Keys are matched in any case; '#' starts a comment line; the
/// blanks around a key and its value are dropped, and a value is taken as written (no escapes, so
/// Windows paths keep their backslashes). Raises InputError "path:line: reason" for a line that is
/// not Key=value, is not UTF-8, names an unknown key or one given before, has an empty value, or a
/// value the key cannot take (Arch x86|x64, SkipPrompt yes|no, a code page, a version, a number);
/// a version field may be empty, and is taken in double quotes with escapes; InputError
/// naming the file when it cannot be read.
ProjectFile ReadProjectFile(const std::string& path);

}  // namespace wexo::cli
