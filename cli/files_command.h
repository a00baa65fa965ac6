// What the tool does with a packed folder: pack --files, and the folder's part of info, list,
// verify and extract, read through the setup program's own library (sdk/), so that the tool
// accepts exactly what a setup program accepts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "cli/arguments.h"
#include "cli/tool_error.h"
#include "pack/folder_writer.h"
#include "pack/installer_writer.h"

namespace wexo::cli {

struct FilesInputs {
  std::string Folder;
  std::optional<std::string> AppId, StartMenu, FolderName;
  bool AllUsers = false;
  pack::Compression Compression = pack::Compression::kDefault;
  // The setup program's pages and what it registers.
  std::vector<pack::ProductFacts::Shortcut>
      Shortcuts;                          // every --start-menu, when one is named or more than one
  std::vector<std::string> Associations;  // EXT[=ProgId[,description]] as given
  std::optional<std::string> License, Url, HelpUrl;
  bool DesktopShortcut = false, ScopeChoice = false;
};

/// The folder options from the command line or, where it lacks one, the project file (value gives
/// either, values a repeated option's or key's, the command line's alone when it gives any);
/// none without --files or Files=. Raises UsageError for a --compression other than default or
/// max, a --scope other than user, machine or either (or against --all-users), a desktop shortcut
/// or a file type without a --start-menu program, and for options that go with --files given
/// without it.
std::optional<FilesInputs> ReadFilesInputs(
    const ParsedArguments& arguments,
    const std::function<std::optional<std::string>(std::string_view, std::string_view)>& value,
    const std::function<std::vector<std::string>(std::string_view, std::string_view)>& values,
    bool allUsersInProject, bool desktopInProject);

/// The stock setup program of arch, beside the tool in the installed layout
/// (share/wexo/setup/wexo-setup-<arch>.exe).
std::string BundledSetupPath(const std::string& arch);

/// The product facts: name, version and publisher from the stub's version resource (which the
/// identity options wrote), the name falling back to the title; the rest from the options, with a
/// default folder name (the product name) and application id (DefaultAppId). Raises InputError
/// naming the option for a fact the manifest cannot carry.
pack::ProductFacts ProductFactsOf(const FilesInputs& in, std::span<const std::uint8_t> stub,
                                  const std::string& title);

struct FolderPacked {
  pack::InstallerLayout Layout;
  std::size_t Files = 0, Folders = 0;
  std::uint64_t Total = 0, DataSize = 0;
};

/// Scans the folder (refusing what Windows cannot hold, naming the path) and writes the installer
/// with the folder's pieces as the installation data and its manifest as the setup data tail.
FolderPacked WriteFolderInstaller(const FilesInputs& in, const pack::ProductFacts& product,
                                  const pack::InstallerParts& parts, pack::ByteSource& setupProgram,
                                  pack::ByteSink& out, bool showProgress);

/// The folder an installer carries, as the library reads it.
struct FolderReport {
  bool Carried = false;              // the setup data tail is a manifest
  std::optional<std::string> Fault;  // the first check that failed, naming the file where there is one
  std::size_t Files = 0, Folders = 0;
  std::uint64_t Total = 0, DataSize = 0;
  std::string Name, Version, Publisher, FolderName, AppId, StartMenu;
  bool AllUsers = false;
  bool Densest = false;   // packed with --compression max
  bool Deflated = false;  // runs of deflated pieces alone (--compression deflate, or an older release)
  bool Zstd = false;      // the first run is zstd's (--compression zstd, or the default of an older release)
  // The setup options, as the manifest carries them.
  bool DesktopShortcut = false, ScopeChoice = false;
  std::string License, Url, HelpUrl;
  std::vector<pack::ProductFacts::Shortcut> Shortcuts;
  std::vector<pack::ProductFacts::FileType> FileTypes;
  /// The license's file name in what extract --all writes: license.rtf or license.txt.
  std::string LicenseFileName() const {
    return License.starts_with("{\\rtf") ? "license.rtf" : "license.txt";
  }
};

/// A manifest's FILETIME as "YYYY-MM-DD HH:MM:SS" (UTC), for any value, as list shows it.
std::string FileTimeText(std::uint64_t ticks);

/// Reads the manifest; with checkContent every file's pieces and SHA-256 and the whole data's too.
FolderReport InspectFolder(const std::string& installer, bool checkContent,
                           const std::string& progressLabel = {});

/// Lines for wexo info ("  files: ..."), empty when the installer carries no folder.
std::vector<std::pair<std::string, std::string>> FolderInfoLines(const FolderReport& report);

/// Recreates the folder under outDir (which must not exist), committing it only when every file
/// checked out; never writes outside it. Raises NotSoundError naming the file at fault.
void ExtractFolder(const std::string& installer, const std::string& outDir);

/// The folder's rows under info's table, and its fault; nothing when it carries none.
void PrintFolderTable(const FolderReport& report, std::ostream& out);
/// info's JSON object with a "folder" member added (null when it carries none).
std::string WithFolderJson(const std::string& json, const FolderReport& report);

/// The project lines extract --all writes for a folder installer (Files=, FolderName=, ...).
std::string FolderProjectLines(const FolderReport& report, const std::string& folderName);

int RunList(std::span<const std::string> arguments);
extern const std::string_view kListHelp;

}  // namespace wexo::cli
