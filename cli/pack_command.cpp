// wexo pack: reads the inputs, refuses what the loader could not take, and writes the installer.
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <iostream>
#include <limits>

#include "cli/code_page.h"
#include "cli/commands.h"
#include "cli/file_identity.h"
#include "cli/file_io.h"
#include "cli/files_command.h"
#include "cli/messages_source.h"
#include "cli/pack_identity.h"
#include "cli/pack_texts.h"
#include "cli/pe_header.h"
#include "cli/project_file.h"
#include "cli/progress.h"
#include "cli/tool_error.h"
#include "pack/installer_writer.h"
#include "storage/counted_record_format.h"

namespace wexo::cli {

namespace {

using pack::Bytes;

constexpr std::uint64_t kMaxInstallerSize = std::numeric_limits<std::int32_t>::max();

unsigned ParseCodePageOption(const std::string& value) {
  unsigned codePage = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), codePage);
  if (error != std::errc() || end != value.data() + value.size() || !IsSupportedCodePage(codePage)) {
    throw UsageError("--codepage " + value + " is not supported; use " +
                     std::string(kSupportedCodePagesText));
  }
  return codePage;
}

void CheckStub(const Bytes& stub, const std::string& path) {
  switch (wexo::CheckStub(stub)) {
    case StubFault::kNone:
      break;
    case StubFault::kNotMz:
      throw InputError(path, "the stub is not an MZ executable (it does not start with \"MZ\")");
    case StubFault::kTooShort:
      throw InputError(path, "the stub is too short for an MZ header (" + std::to_string(stub.size()) +
                                 " bytes, at least " + std::to_string(kMinStubSize) + " needed)");
    case StubFault::kCarriesPayload:
      throw InputError(path,
                       "the stub already carries a payload (its bytes 0x30 to 0x3B hold a payload marker); "
                       "pack the bare stub, which 'wexo extract --stub' recovers from an installer");
    case StubFault::kMarkerBytesInUse:
      throw InputError(path,
                       "the stub's bytes 0x30 to 0x3B are not zero, where the loader keeps its payload "
                       "marker: this is no Wexo stub");
  }
  if (CertificateTableOf(stub).Present) {
    throw InputError(path,
                     "the stub is signed (it carries a certificate table), and the payload would lie behind "
                     "the signature; pack the unsigned stub and sign the installer after packing");
  }
}

// A text of the installer, converted; an error names where the text came from.
std::string Convert(const std::string& text, unsigned codePage, const std::string& origin) {
  try {
    return Utf8ToCodePage(text, codePage);
  } catch (const ConversionError& e) {
    throw InputError(origin, e.what());
  }
}

std::string LineOf(const std::string& path, const SourceText& text) {
  return path + ":" + std::to_string(text.Line);
}

struct PackInputs {
  std::string Stub, Setup, Output;
  std::optional<std::string> Messages, Title, SetupData, InstallationData;
  std::optional<unsigned> CodePage;
  bool SkipPrompt = false;
  IdentityInputs Identity;
  std::optional<std::string> Arch;
  bool BundledStub = false;
  std::optional<std::string> Project;
  std::optional<FilesInputs> Files;

  std::vector<NamedInput> Named() const {
    std::vector<NamedInput> named{{"the stub (--stub)", Stub}, {"the setup program (--setup)", Setup}};
    if (Messages) named.push_back({"the messages source (--messages)", *Messages});
    if (SetupData) named.push_back({"the setup data (--setup-data)", *SetupData});
    if (InstallationData) named.push_back({"the installation data (--installation-data)", *InstallationData});
    if (Identity.Icon) named.push_back({"the icon (--icon)", *Identity.Icon});
    if (Project) named.push_back({"the project file (--project)", *Project});
    if (Files) named.push_back({"the folder (--files)", Files->Folder});
    return named;
  }
};

PackInputs RequiredInputs(const ParsedArguments& a) {
  if (!a.Operands().empty()) throw UsageError("unexpected operand \"" + a.Operands().front() + "\"");
  // An option given on the command line wins over the project file's key.
  std::optional<ProjectFile> project;
  if (const auto path = a.Value("--project")) project = ReadProjectFile(*path);
  const auto value = [&](std::string_view option, std::string_view key) {
    std::optional<std::string> given = a.Value(option);
    if (!given && project) given = project->Value(key);
    return given;
  };
  const auto required = [&](std::string_view option, std::string_view key) {
    std::optional<std::string> given = value(option, key);
    if (!given) {
      throw UsageError(std::string(option) + " is missing" +
                       (project ? " (and " + project->Path() + " has no " + std::string(key) + "= line)" : ""));
    }
    return *given;
  };
  PackInputs in;
  in.Project = a.Value("--project");
  // Without a stub the bundled one of the architecture, beside the tool, is taken. A stub or an
  // architecture on the command line puts aside both keys of the project file.
  const bool stubOnCommandLine = a.Value("--stub") || a.Value("--arch");
  in.Arch = stubOnCommandLine ? a.Value("--arch") : value("--arch", "Arch");
  if (in.Arch) CheckArch(*in.Arch);
  in.Stub = (stubOnCommandLine ? a.Value("--stub") : value("--stub", "Stub")).value_or("");
  in.BundledStub = in.Stub.empty();
  if (in.BundledStub) {
    const std::string arch = in.Arch.value_or(std::string(kDefaultArch));
    in.Stub = BundledStubPath(arch);
    if (!std::filesystem::is_regular_file(PathOf(in.Stub))) {
      throw InputError(in.Stub, "no --stub was given, and the bundled " + arch +
                                    " stub is not here: give --stub FILE, or run wexo from its installed layout "
                                    "(cmake --install puts the stubs in share/wexo/stubs beside bin/wexo)");
    }
  }
  in.Files = ReadFilesInputs(a, value, project && project->AllUsers());
  if (in.Files) {
    // The folder is the installation data and its manifest the setup data tail.
    for (const auto& [option, key] : {std::pair{"--installation-data", "InstallationData"}, {"--setup-data", "SetupData"}}) {
      if (value(option, key)) throw UsageError(std::string(option) + " goes without --files, which writes that part itself");
    }
  }
  if (in.Files && !value("--setup", "Setup")) {
    // Without a setup program the stock one of the architecture installs the folder.
    const std::string arch = in.Arch.value_or(std::string(kDefaultArch));
    in.Setup = BundledSetupPath(arch);
    if (!std::filesystem::is_regular_file(PathOf(in.Setup))) {
      throw InputError(in.Setup, "no --setup was given, and the stock " + arch +
                                     " setup program is not here: give --setup FILE (a setup program that installs "
                                     "the folder through sdk/wexo_files.h)");
    }
  } else {
    in.Setup = required("--setup", "Setup");
  }
  in.Output = required("--output", "Output");
  if (in.Output == "-") {
    throw UsageError(
        "-o - is refused: an installer needs a seekable file, which standard output is not; "
        "give a file name");
  }
  in.Messages = value("--messages", "Messages");
  in.Title = value("--title", "Title");
  in.SetupData = value("--setup-data", "SetupData");
  in.InstallationData = value("--installation-data", "InstallationData");
  if (const auto codePage = value("--codepage", "CodePage")) in.CodePage = ParseCodePageOption(*codePage);
  in.SkipPrompt = a.Has("--skip-prompt") || (project && project->SkipPrompt());
  in.Identity.Icon = value("--icon", "Icon");
  for (std::size_t i = 0; i < kVersionFieldNames.size(); ++i)
    in.Identity.Fields[i] = value(VersionFieldOption(kVersionFieldNames[i]), kVersionFieldNames[i]);
  return in;
}

// Sizes that cannot fit the loader's signed 32-bit offsets are refused before anything is read.
void CheckSizes(const PackInputs& in) {
  const std::uint64_t setupSize = InputFileSize(in.Setup);
  if (setupSize > kMaxInstallerSize) {
    throw InputError(in.Setup, "the setup program is " + std::to_string(setupSize) +
                                   " bytes; the loader takes at most " + std::to_string(kMaxInstallerSize));
  }
  // Every input is looked at before anything is read, so that a missing one is reported first.
  if (in.Messages && *in.Messages != "-") InputFileSize(*in.Messages);
  if (in.SetupData) InputFileSize(*in.SetupData);
  // The stub and the installation data go in as they are: together they are a floor of the size.
  std::uint64_t floor = InputFileSize(in.Stub);
  if (in.InstallationData) floor += InputFileSize(*in.InstallationData);
  if (floor > kMaxInstallerSize) {
    throw InputError(in.Output, "the installer would be at least " + std::to_string(floor) +
                                    " bytes (the stub and the installation data alone), more than the " +
                                    std::to_string(kMaxInstallerSize) + " (2^31 - 1) the loader can address");
  }
}

pack::SummaryRecord BuildSummary(const PackInputs& in, const PackSource& texts, unsigned codePage) {
  const MessagesSource& source = texts.Source;
  pack::SummaryRecord summary;
  if (in.Title) {
    summary.Texts[0] = Convert(*in.Title, codePage, "--title");
  } else if (source.Title.Given()) {
    summary.Texts[0] = Convert(source.Title.Text, codePage, LineOf(texts.Name, source.Title));
  } else {
    throw UsageError("--title is missing (or give the title in a Title= line of the messages source)");
  }
  bool textsFromSource = source.Title.Given() && !in.Title;
  for (std::size_t i = 0; i < kExtraSummaryTexts; ++i) {
    const SourceText& text = source.SummaryTexts[i];
    if (!text.Given()) continue;
    summary.Texts[i + 1] = Convert(text.Text, codePage, LineOf(texts.Name, text));
    textsFromSource = true;
  }
  if (source.SummaryFixed) summary.Fixed = *source.SummaryFixed;
  summary.SetSkipPrompt(in.SkipPrompt || source.SkipPrompt.value_or(false));

  const std::uint64_t byteCount = CountedRecordByteCount(summary.Texts, summary.Fixed.size());
  if (byteCount > kMaxCountedRecordSize) {
    throw InputError(textsFromSource ? texts.Name : "--title",
                     "the summary record (the title and the summary texts) would be " +
                         std::to_string(byteCount) + " bytes, more than the " +
                         std::to_string(kMaxCountedRecordSize) + " a record may hold");
  }
  return summary;
}

}  // namespace

int RunPack(std::span<const std::string> arguments) {
  const CommandLine line = ParseCommandLine(arguments,
                                            {{"--stub", {}, true},
                                             {"--setup", {}, true},
                                             {"--messages", {}, true},
                                             {"--title", {}, true},
                                             {"--skip-prompt", {}, false},
                                             {"--setup-data", {}, true},
                                             {"--installation-data", {}, true, "--disk-data"},
                                             {"--codepage", {}, true},
                                             {"--output", "-o", true},
                                             {"--project", {}, true},
                                             {"--arch", {}, true},
                                             {"--icon", {}, true},
                                             {"--company-name", {}, true},
                                             {"--file-description", {}, true},
                                             {"--file-version", {}, true},
                                             {"--legal-copyright", {}, true},
                                             {"--original-filename", {}, true},
                                             {"--product-name", {}, true},
                                             {"--product-version", {}, true},
                                             kFilesPackOptions[0], kFilesPackOptions[1], kFilesPackOptions[2],
                                             kFilesPackOptions[3], kFilesPackOptions[4], kFilesPackOptions[5]},
                                            kPackHelp);
  if (line.HelpShown) return kExitOk;
  const PackInputs in = RequiredInputs(line.Arguments);
  RefuseOutputThatIsAnInput(in.Output, in.Named());
  CheckSizes(in);

  pack::InstallerParts parts;
  parts.Stub = ReadInputFile(in.Stub);
  CheckStub(parts.Stub, in.Stub);
  if (in.Arch) CheckStubArch(parts.Stub, in.Stub, *in.Arch);
  // Without identity options the stub goes in untouched, so the stub that extract gives back packs
  // to the same installer.
  if (const pack::InstallerIdentity identity = ReadIdentity(in.Identity, in.Output); !identity.Empty()) {
    try {
      parts.Stub = pack::ApplyIdentity(parts.Stub, identity);
    } catch (const pack::FormatError& e) {
      throw InputError(in.Stub, std::string("cannot take the icon and version resource: ") + e.what());
    }
  }
  const PackSource source = LoadPackSource(in.Messages);
  const unsigned codePage = in.CodePage.value_or(source.Source.CodePage.value_or(kDefaultCodePage));
  // Warnings wait until every check has passed: the error that stops a pack comes first and alone.
  std::vector<std::string> warnings = source.Source.Warnings;
  if (std::optional<std::string> warning = CheckSetupProgram(in.Setup, parts.Stub)) warnings.push_back(*warning);
  const PackMessages messages = BuildPackMessages(source, codePage, warnings);
  parts.MessagesFile = messages.File;
  parts.Summary = BuildSummary(in, source, codePage);
  CheckLoaderTexts(source, messages, parts.Summary.Texts[0], codePage, warnings);
  if (in.SetupData) parts.SetupDataTail = ReadInputFile(*in.SetupData);

  // One pass to the temporary name: the large parts go through in pieces, so memory stays the same
  // whatever their size.
  InputStream setupProgram(in.Setup, "wexo pack: compressing the setup program");
  std::optional<InputStream> diskDataFile;
  pack::SpanSource noDiskData({});
  if (in.InstallationData)
    diskDataFile.emplace(*in.InstallationData, "wexo pack: copying the installation data");
  pack::ByteSource& diskData = diskDataFile ? static_cast<pack::ByteSource&>(*diskDataFile) : noDiskData;
  std::optional<pack::ProductFacts> product;
  if (in.Files) product = ProductFactsOf(*in.Files, parts.Stub, parts.Summary.Texts[0]);
  OutputFile out(in.Output);
  pack::InstallerLayout layout;
  std::optional<FolderPacked> folder;
  try {
    if (in.Files) {
      folder = WriteFolderInstaller(*in.Files, *product, parts, setupProgram, out, !line.Quiet);
      layout = folder->Layout;
    } else {
      layout = pack::WriteInstaller(parts, setupProgram, diskData, out);
    }
  } catch (const pack::PackError& e) {
    throw InputError(in.Output, e.what());
  }
  out.Commit();
  if (folder && !line.Quiet) {
    for (const std::string& warning : warnings) Warn(warning);
    std::cout << "wrote " << in.Output << ": " << layout.Index.TotalSize << " bytes; " << folder->Files
              << " files in " << folder->Folders << " folders, " << folder->Total << " bytes packed into "
              << folder->DataSize << "; setup program " << layout.Index.ExeSize << " bytes, deflated to "
              << layout.Index.ExeCompressedSize << "; application id " << product->AppId << "\n";
    return kExitOk;
  }

  if (!line.Quiet) {
    for (const std::string& warning : warnings) Warn(warning);
    std::cout << "wrote " << in.Output << ": " << layout.Index.TotalSize << " bytes; setup program "
              << layout.Index.ExeSize << " bytes, deflated to " << layout.Index.ExeCompressedSize
              << "; messages in code page " << codePage
              << (in.Messages ? "" : " (the built-in English texts)") << "; setup data tail "
              << parts.SetupDataTail.size() << " bytes; installation data " << diskData.Size() << " bytes\n";
  }
  return kExitOk;
}

}  // namespace wexo::cli
