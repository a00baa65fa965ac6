// wexo extract: writes the parts of a sound installer to files, the messages as a source that
// wexo pack takes back.
#include <array>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

#include "cli/code_page.h"
#include "cli/code_page_note.h"
#include "cli/commands.h"
#include "cli/file_identity.h"
#include "cli/file_io.h"
#include "cli/files_command.h"
#include "cli/installer_inspection.h"
#include "cli/messages_source.h"
#include "cli/pack_identity.h"
#include "cli/progress.h"
#include "cli/project_file.h"
#include "cli/tool_error.h"
#include "pack/icon_file.h"
#include "pack/installer_identity.h"
#include "pack/messages_file_writer.h"

namespace wexo::cli {

namespace {

using pack::Bytes;

// The names extract --all gives the parts; the help text and the README document them.
constexpr std::string_view kExtractedStub = "stub.exe";
constexpr std::string_view kExtractedSetup = "setup.exe";
constexpr std::string_view kExtractedMessages = "messages.txt";
constexpr std::string_view kExtractedSetupData = "setup-data.bin";
constexpr std::string_view kExtractedInstallationData = "installation-data.bin";
constexpr std::string_view kExtractedProject = kProjectFileName;
constexpr std::string_view kExtractedIcon = "icon.ico";
constexpr std::string_view kExtractedFiles = "files";

// Quoting for the command line extract prints, for the shells of the system the tool runs on.
std::string ShellWord(const std::string& word) {
#ifdef _WIN32
  // cmd and PowerShell both take a word in double quotes, which a Windows name never holds; before
  // the closing quote, backslashes are doubled so that they do not escape it.
  constexpr std::string_view kPlain =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./\\:+=";
  if (!word.empty() && word.find_first_not_of(kPlain) == std::string::npos) return word;
  const std::size_t trailing = word.size() - (word.find_last_not_of('\\') + 1);
  return "\"" + word + std::string(trailing, '\\') + "\"";
#else
  constexpr std::string_view kPlain =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./=:+,@%";
  if (!word.empty() && word.find_first_not_of(kPlain) == std::string::npos) return word;
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
#endif
}

std::string ToUtf8(const std::string& text, unsigned codePage, const std::string& path,
                   const std::string& what) {
  try {
    return CodePageToUtf8(text, codePage);
  } catch (const ConversionError& e) {
    throw InputError(path, what + ": " + e.what());
  }
}

// The source that packs back into the same messages file and summary.
std::string MessagesSourceOf(const Inspection& walk, const std::string& path, bool quiet) {
  const std::optional<unsigned> noted = NotedCodePage(walk.MessagesFile);
  const unsigned codePage = noted.value_or(kDefaultCodePage);
  if (!noted && !quiet)
    Warn(path + ": the installer does not note its code page; its texts are taken as code page 1252");
  const auto texts = MessagesFileTexts(walk.MessagesFile);

  MessagesSource source;
  for (std::size_t id = 0; id < MessageCount; ++id) {
    source.Messages[id] = {ToUtf8(texts[id], codePage, path, "message " + std::to_string(id)), 1};
  }
  const pack::SummaryRecord& summary = *walk.Summary;
  source.Title = {ToUtf8(summary.Texts[0], codePage, path, "the setup title"), 1};
  for (std::size_t i = 0; i < kExtraSummaryTexts; ++i) {
    if (!summary.Texts[i + 1].empty()) {
      source.SummaryTexts[i] = {
          ToUtf8(summary.Texts[i + 1], codePage, path, "summary text " + std::to_string(i + 1)), 1};
    }
  }
  source.CodePage = codePage;
  if (SkipPromptSet(summary.Fixed)) source.SkipPrompt = true;
  auto fixed = summary.Fixed;
  SetSkipPrompt(fixed, false);
  if (std::any_of(fixed.begin(), fixed.end(), [](std::uint8_t b) { return b != 0; }))
    source.SummaryFixed = fixed;

  if (!quiet) {
    pack::MessageTexts raw;
    std::copy(texts.begin(), texts.end(), raw.begin());
    Bytes again = pack::WriteMessagesFile(raw);
    NoteCodePage(again, codePage);
    const bool sameLayout = again == walk.MessagesFile && walk.SummaryFixedStored == kSummaryFixedSize &&
                            walk.MessagesBlock->Deflated && walk.SetupDataBlock->Deflated;
    if (!sameLayout) {
      Warn(path +
           ": the installer was not made by wexo pack as it is (its messages file or blocks are laid out "
           "otherwise); packing what is extracted gives the same texts, but other bytes");
    }
  }
  return FormatMessagesSource(
      source, "Messages of " + path + ", turned from code page " + std::to_string(codePage) +
                  " into UTF-8 by wexo extract.\n"
                  "One message per line as ID=text; \\n is a line break, \\\\ a backslash.\n"
                  "The lines before the messages are the installer's settings; options given\n"
                  "to wexo pack take precedence over them.");
}

Bytes Range(const FileView& file, std::int64_t begin, std::int64_t end) {
  return file.Read(begin, static_cast<std::size_t>(std::max<std::int64_t>(0, end - begin)));
}

// Where each part goes; empty where it is not asked for.
struct ExtractPaths {
  std::optional<std::string> Stub, Setup, Messages, SetupData, InstallationData, Project, Icon;
  std::optional<std::string> Folder;  // of --all, made once the installer has passed its checks
  std::optional<std::string> Files;   // the packed folder, recreated (--files, or in --all)
  std::string OutputName;             // the installer's name in the project file
};

ExtractPaths PathsOf(const ParsedArguments& a, const std::string& installer) {
  for (const char* option :
       {"--all", "--stub", "--setup", "--messages", "--setup-data", "--installation-data"}) {
    if (a.Value(option) == "-") {
      throw UsageError(
          std::string(option) +
          " - is refused: extract writes each part to a file, complete or not at all; give a file name");
    }
  }
  ExtractPaths paths;
  if (const auto all = a.Value("--all")) {
    for (const char* single : {"--stub", "--setup", "--messages", "--setup-data", "--installation-data"}) {
      if (a.Has(single))
        throw UsageError(std::string("--all writes every part; ") + single + " goes without it");
    }
    paths.Folder = *all;
    const std::filesystem::path dir = PathOf(*all);
    const auto in = [&dir](std::string_view name) { return Utf8Of(dir / std::filesystem::path(name)); };
    paths.Stub = in(kExtractedStub);
    paths.Setup = in(kExtractedSetup);
    paths.Messages = in(kExtractedMessages);
    paths.SetupData = in(kExtractedSetupData);
    paths.InstallationData = in(kExtractedInstallationData);
    paths.Project = in(kExtractedProject);
    paths.Icon = in(kExtractedIcon);
    paths.Files = in(kExtractedFiles);
    // The installer keeps its name, unless that is the name of one of its parts.
    paths.OutputName = Utf8Of(PathOf(installer).filename());
    for (const std::string_view part :
         {kExtractedStub, kExtractedSetup, kExtractedMessages, kExtractedSetupData,
          kExtractedInstallationData, kExtractedProject, kExtractedIcon}) {
      if (paths.OutputName.empty() || paths.OutputName == part) paths.OutputName = "installer.exe";
    }
    return paths;
  }
  paths.Stub = a.Value("--stub");
  paths.Setup = a.Value("--setup");
  paths.Messages = a.Value("--messages");
  paths.SetupData = a.Value("--setup-data");
  paths.InstallationData = a.Value("--installation-data");
  paths.Files = a.Value("--files");
  if (!paths.Stub && !paths.Setup && !paths.Messages && !paths.SetupData && !paths.InstallationData &&
      !paths.Files) {
    throw UsageError(
        "nothing to extract: give --all DIR, or one or more of --stub, --setup, --messages, --setup-data, "
        "--installation-data");
  }
  return paths;
}

// The identity lines of the project: every field of the version resource, in its order, and the
// numbers that its texts do not stand for.
std::string IdentityLines(const pack::VersionInfo& v, bool icon, const std::string& path, bool quiet) {
  std::string lines =
      "# The installer's identity, as its stub shows it; options given to wexo pack override\n"
      "# it field by field.\n";
  if (icon) lines += "Icon=" + std::string(kExtractedIcon) + "\n";
  for (const auto& [name, value] : v.Strings) {
    const bool usual =
        std::find(kVersionFieldNames.begin(), kVersionFieldNames.end(), name) != kVersionFieldNames.end();
    // A name that cannot stand left of the '=' of a line does not go into the project.
    if (name.empty() || name.find_first_of("=\r\n") != std::string::npos || name.front() == ' ' ||
        name.back() == ' ') {
      if (!quiet)
        Warn(path + ": the version field \"" + name +
             "\" has a name a project file cannot hold; it is left out");
      continue;
    }
    lines += (usual ? name : std::string(kVersionFieldPrefix) + name) + "=" + ProjectValue(value) + "\n";
  }
  const auto number = [&](const char* key, const char* field, const pack::VersionNumber& n) {
    const std::optional<std::string> text = v.String(field);
    if (!text || pack::ParseVersionNumber(*text) != n)
      lines += std::string(key) + "=" + pack::VersionText(n) + "\n";
  };
  // Without either text, zero numbers are what pack gives anyway.
  const bool unnumbered = !v.String("FileVersion") && !v.String("ProductVersion") &&
                          v.FileVersion == pack::VersionNumber{} && v.ProductVersion == pack::VersionNumber{};
  if (!unnumbered) {
    number("FileVersionNumber", "FileVersion", v.FileVersion);
    number("ProductVersionNumber", "ProductVersion", v.ProductVersion);
  }
  const pack::VersionInfo defaults;
  const std::uint32_t fixed[] = {v.FileFlagsMask, v.FileFlags, v.FileOs, v.FileType, v.FileSubtype};
  const std::uint32_t usual[] = {defaults.FileFlagsMask, defaults.FileFlags, defaults.FileOs,
                                 defaults.FileType, defaults.FileSubtype};
  for (std::size_t i = 0; i < kFixedFieldNames.size(); ++i) {
    if (fixed[i] == usual[i]) continue;
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", fixed[i]);
    lines += std::string(kFixedFieldNames[i]) + "=" + text + "\n";
  }
  char language[16];
  std::snprintf(language, sizeof language, "0x%04X", v.Language);
  return lines + "VersionLanguage=" + language + "\nVersionCodePage=" + std::to_string(v.CodePage) + "\n";
}

// The project file: the parts by their names beside it, the installer they pack into and its
// identity. The title and the other settings stand in the messages source.
std::string ProjectFileOf(const std::string& installer, const ExtractPaths& paths,
                          const std::optional<FolderReport>& folder, const std::string& identity) {
  const auto name = [](const std::optional<std::string>& path) { return Utf8Of(PathOf(*path).filename()); };
  if (folder) {
    return "# The project of " + Utf8Of(PathOf(installer).filename()) +
           ", written by wexo extract --all; wexo pack --project builds it again.\n"
           "# Paths are relative to this file; the title and the settings are in the messages source.\n"
           "Stub=" +
           name(paths.Stub) + "\nSetup=" + name(paths.Setup) + "\nMessages=" + name(paths.Messages) + "\n" +
           FolderProjectLines(*folder, name(paths.Files)) + "Output=" + paths.OutputName + "\n" + identity;
  }
  return "# The project of " + Utf8Of(PathOf(installer).filename()) +
         ", written by wexo extract --all; wexo pack --project builds it again.\n"
         "# Paths are relative to this file; the title and the settings are in the messages source.\n"
         "Stub=" +
         name(paths.Stub) + "\nSetup=" + name(paths.Setup) + "\nMessages=" + name(paths.Messages) +
         "\nSetupData=" + name(paths.SetupData) + "\nInstallationData=" + name(paths.InstallationData) +
         "\nOutput=" + paths.OutputName + "\n" + identity;
}

}  // namespace

int RunExtract(std::span<const std::string> arguments) {
  const CommandLine line = ParseCommandLine(arguments,
                                            {{"--all", {}, true},
                                             {"--stub", {}, true},
                                             {"--setup", {}, true},
                                             {"--messages", {}, true},
                                             {"--setup-data", {}, true},
                                             {"--installation-data", {}, true, "--disk-data"},
                                             {"--files", {}, true}},
                                            kExtractHelp);
  if (line.HelpShown) return kExitOk;
  const ParsedArguments& a = line.Arguments;
  const std::string& path = SingleOperand(a, "the installer to extract from");
  ExtractPaths paths = PathsOf(a, path);
  for (const auto* out : {&paths.Stub, &paths.Setup, &paths.Messages, &paths.SetupData,
                          &paths.InstallationData, &paths.Project}) {
    if (*out) RefuseOutputThatIsAnInput(**out, std::array{NamedInput{"the installer", path}});
  }
  if (paths.Icon) {
    RefuseOutputThatIsAnInput(*paths.Icon, std::array{NamedInput{"the installer", path}});
  }

  const FileView file(path);
  // The walk writes the setup program as it inflates it, so a folder to hold it comes first; a
  // failed walk takes away what it made.
  std::optional<MadeFolders> madeFolders;
  if (paths.Folder) madeFolders.emplace(*paths.Folder);
  std::unique_ptr<OutputFile> setupOut;
  if (paths.Setup) setupOut = std::make_unique<OutputFile>(*paths.Setup);
  InspectOptions options;
  options.ProgressLabel = "wexo extract: inflating the setup program";
  if (setupOut) options.Sink = [&setupOut](std::span<const std::uint8_t> piece) { setupOut->Write(piece); };
  const Inspection walk = InspectInstaller(file, options);
  if (walk.FirstFault)
    throw NotSoundError(
        path + ": nothing is extracted, since a check of the installer fails: " + walk.FirstFault->Text,
        ExitStatusOf(walk.Level));

  const PayloadIndex& index = *walk.Index;
  const std::int32_t indexOffset = walk.Marker->IndexOffset;
  // A packed folder comes out as the folder itself; with --all its raw pieces and manifest stay in.
  std::optional<FolderReport> folder;
  if (paths.Files) {
    folder = InspectFolder(path, false);
    if (!folder->Carried && !paths.Folder)
      throw UsageError(path + ": --files: the installer carries no folder (it was not packed with --files)");
    if (!folder->Carried) {
      folder.reset();
      paths.Files.reset();
    }
  }
  if (folder && paths.Folder) {
    paths.SetupData.reset();
    paths.InstallationData.reset();
  }
  std::vector<std::unique_ptr<OutputFile>> outputs;
  const auto write = [&outputs](const std::optional<std::string>& outPath,
                                std::span<const std::uint8_t> bytes) {
    if (!outPath) return;
    outputs.push_back(std::make_unique<OutputFile>(*outPath));
    outputs.back()->Write(bytes);
  };
  const auto writeText = [&write](const std::optional<std::string>& outPath, const std::string& text) {
    write(outPath, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  };
  std::string identity;
  if (paths.Stub) {
    Bytes stub = Range(file, 0, StubEnd(index, indexOffset));
    // The stub went in with its marker bytes zero.
    std::fill_n(stub.begin() + kMarkerOffset, kMarkerSize, std::uint8_t{0});
    write(paths.Stub, stub);
    // The identity goes into the project too, so that another stub (--arch, --stub) takes it along.
    if (paths.Project) {
      pack::InstallerIdentity shown;
      try {
        shown = pack::ReadInstallerIdentity(stub);
      } catch (const pack::FormatError&) {
        // A stub that is no PE image, or whose resources do not read, shows no identity.
      }
      const IdentityLayer application = StubLayer(shown);
      if (application.WholeResource) {
        if (application.Icon) write(paths.Icon, pack::WriteIconFile(*application.Icon));
        identity = IdentityLines(*shown.Version, application.Icon.has_value(), path, line.Quiet);
      }
    }
  }
  if (paths.InstallationData) {
    // In pieces: installation data runs to gigabytes.
    outputs.push_back(std::make_unique<OutputFile>(*paths.InstallationData));
    const std::int64_t end = InstallationDataEnd(index, indexOffset);
    Progress copying("wexo extract: copying the installation data",
                     static_cast<std::uint64_t>(std::max<std::int64_t>(0, end - index.DiskDataOffset)));
    Bytes piece(1u << 20);
    for (std::int64_t at = index.DiskDataOffset; at < end;) {
      const auto want =
          static_cast<std::size_t>(std::min<std::int64_t>(end - at, static_cast<std::int64_t>(piece.size())));
      const std::size_t n = file.ReadInto(at, std::span(piece).first(want));
      if (n != want) throw InputError(path, "it changed while it was read");
      outputs.back()->Write(std::span(piece).first(n));
      at += static_cast<std::int64_t>(n);
      copying.Update(static_cast<std::uint64_t>(at - index.DiskDataOffset));
    }
  }
  if (paths.SetupData) write(paths.SetupData, walk.SetupDataTail);
  if (paths.Messages) writeText(paths.Messages, MessagesSourceOf(walk, path, line.Quiet));
  if (paths.Project) writeText(paths.Project, ProjectFileOf(path, paths, folder, identity));
  // The license beside the project, which names it.
  if (paths.Project && folder && !folder->License.empty())
    writeText(Utf8Of(PathOf(*paths.Project).parent_path() / PathOf(folder->LicenseFileName())),
              folder->License);
  // The folder commits itself, once every file has checked out; it goes first, so that a damaged
  // one leaves none of the other parts either.
  if (paths.Files) ExtractFolder(path, *paths.Files);
  std::vector<OutputFile*> all;
  if (setupOut) all.push_back(setupOut.get());
  for (const auto& out : outputs) all.push_back(out.get());
  CommitTogether(all);
  if (madeFolders) madeFolders->Keep();

  if (!line.Quiet && paths.Files && !paths.Project) {
    std::cout << "extracted the folder of " << path << " into " << *paths.Files << "\n";
  } else if (!line.Quiet && paths.Project) {
    std::cout << "extracted every part of " << path << " into " << *paths.Folder
              << "; to pack it again:\n  wexo pack --project " << ShellWord(*paths.Project) << "\n";
  } else if (!line.Quiet) {
    const auto word = [](const std::optional<std::string>& value, const char* placeholder) {
      return ShellWord(value.value_or(placeholder));
    };
    std::cout << "extracted from " << path << "; to pack it again:\n  wexo pack --stub "
              << word(paths.Stub, "STUB.exe") << " --setup " << word(paths.Setup, "SETUP.exe")
              << " --messages " << word(paths.Messages, "MESSAGES.txt");
    if (paths.SetupData || !walk.SetupDataTail.empty())
      std::cout << " --setup-data " << word(paths.SetupData, "SETUP-DATA");
    if (paths.InstallationData || InstallationDataEnd(index, indexOffset) > index.DiskDataOffset)
      std::cout << " --installation-data " << word(paths.InstallationData, "INSTALLATION-DATA");
    std::cout << " -o OUT.exe\n";
  }
  return kExitOk;
}

}  // namespace wexo::cli
