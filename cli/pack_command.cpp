// wexo pack: reads the inputs, refuses what the loader could not take, and writes the installer.
#include <algorithm>
#include <charconv>
#include <cstdio>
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
#include "cli/pack_options.h"
#include "cli/pack_texts.h"
#include "cli/pe_header.h"
#include "cli/progress.h"
#include "cli/project_file.h"
#include "cli/sign_command.h"
#include "cli/tool_error.h"
#include "pack/execution_level.h"
#include "pack/installer_writer.h"
#include "pack/pe_image.h"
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
  bool Strict = false;             // a warning about the setup program stops the pack
  std::optional<bool> SkipPrompt;  // from the option or the project; the messages source's beneath
  IdentityInputs OptionIdentity;
  std::optional<IdentityInputs> ProjectIdentity;
  std::optional<std::string> SetAsideStub;  // the project's stub, when the command line names another
  std::optional<std::string> Arch;
  bool BundledStub = false;
  bool StockSetup = false;  // the stock setup program installs a folder: its window asks already
  std::optional<std::string> Project;
  std::optional<SignCommand> Sign;
  std::optional<FilesInputs> Files;

  std::vector<NamedInput> Named() const {
    std::vector<NamedInput> named{{"the stub (--stub)", Stub}, {"the setup program (--setup)", Setup}};
    if (Messages) named.push_back({"the messages source (--messages)", *Messages});
    if (SetupData) named.push_back({"the setup data (--setup-data)", *SetupData});
    if (InstallationData) named.push_back({"the installation data (--installation-data)", *InstallationData});
    if (OptionIdentity.Icon) named.push_back({"the icon (--icon)", *OptionIdentity.Icon});
    if (ProjectIdentity && ProjectIdentity->Icon)
      named.push_back({"the icon (Icon=)", *ProjectIdentity->Icon});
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
      throw UsageError(
          std::string(option) + " is missing" +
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
  // The identity the project's stub shows goes along to the stub that replaces it.
  if (stubOnCommandLine && project) in.SetAsideStub = project->Value("Stub");
  in.BundledStub = in.Stub.empty();
  if (in.BundledStub) {
    const std::string arch = in.Arch.value_or(std::string(kDefaultArch));
    in.Stub = BundledStubPath(arch);
    if (!std::filesystem::is_regular_file(PathOf(in.Stub))) {
      throw InputError(in.Stub,
                       "no --stub was given, and the bundled " + arch +
                           " stub is not here: give --stub FILE, or run wexo from its installed layout "
                           "(cmake --install puts the stubs in share/wexo/stubs beside bin/wexo)");
    }
  }
  // --all-users=no puts aside the project's AllUsers=yes.
  const auto values = [&](std::string_view option, std::string_view key) {
    std::vector<std::string> given = a.Values(option);
    if (given.empty() && project) given = project->Values(key);
    return given;
  };
  in.Files = ReadFilesInputs(a, value, values,
                             a.Flag("--all-users").value_or(project && project->AllUsers().value_or(false)),
                             project && project->DesktopShortcut().value_or(false));
  if (in.Files) {
    // The folder is the installation data and its manifest the setup data tail.
    for (const auto& [option, key] :
         {std::pair{"--installation-data", "InstallationData"}, {"--setup-data", "SetupData"}}) {
      if (value(option, key))
        throw UsageError(std::string(option) + " goes without --files, which writes that part itself");
    }
  }
  if (in.Files && !value("--setup", "Setup")) {
    // Without a setup program the stock one of the architecture installs the folder.
    const std::string arch = in.Arch.value_or(std::string(kDefaultArch));
    in.Setup = BundledSetupPath(arch);
    in.StockSetup = true;
    if (!std::filesystem::is_regular_file(PathOf(in.Setup))) {
      throw InputError(in.Setup,
                       "no --setup was given, and the stock " + arch +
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
  in.SkipPrompt = a.Flag("--skip-prompt");
  in.Strict = a.Flag("--strict").value_or(false);
  if (!in.SkipPrompt && project) in.SkipPrompt = project->SkipPrompt();
  in.OptionIdentity.Icon = a.Value("--icon");
  for (const std::string_view name : kVersionFieldNames) {
    if (const auto given = a.Value(VersionFieldOption(name)))
      in.OptionIdentity.Strings.emplace_back(name, *given);
  }
  if (project) in.ProjectIdentity = project->Identity();
  if (const auto sign = value("--sign-command", "Sign"))
    in.Sign =
        ParseSignCommand(*sign, a.Value("--sign-command") ? "--sign-command" : project->Path() + ": Sign=");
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

// A folder's installer without a title of its own is titled by its product, so the one command
// from a build folder needs no --title: the option's product name first, then the project's.
std::optional<std::string> ProductTitle(const PackInputs& in) {
  if (!in.Files) return std::nullopt;
  for (const IdentityInputs* layer :
       {&in.OptionIdentity, in.ProjectIdentity ? &*in.ProjectIdentity : nullptr}) {
    if (layer == nullptr) continue;
    for (const auto& [name, text] : layer->Strings) {
      if (name == "ProductName" && !text.empty()) return text;
    }
  }
  return std::nullopt;
}

pack::SummaryRecord BuildSummary(const PackInputs& in, const PackSource& texts, unsigned codePage) {
  const MessagesSource& source = texts.Source;
  pack::SummaryRecord summary;
  if (in.Title) {
    summary.Texts[0] = Convert(*in.Title, codePage, "--title");
  } else if (source.Title.Given()) {
    summary.Texts[0] = Convert(source.Title.Text, codePage, LineOf(texts.Name, source.Title));
  } else if (const auto product = ProductTitle(in)) {
    summary.Texts[0] = Convert(*product, codePage, "--product-name");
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
  // The stock setup program's window asks before it installs, so the loader asks nothing unless
  // told to (--skip-prompt=no): one confirmation, not two.
  summary.SetSkipPrompt(in.SkipPrompt.value_or(source.SkipPrompt.value_or(in.StockSetup)));

  const std::uint64_t byteCount = CountedRecordByteCount(summary.Texts, summary.Fixed.size());
  if (byteCount > kMaxCountedRecordSize) {
    throw InputError(textsFromSource ? texts.Name : "--title",
                     "the summary record (the title and the summary texts) would be " +
                         std::to_string(byteCount) + " bytes, more than the " +
                         std::to_string(kMaxCountedRecordSize) + " a record may hold");
  }
  return summary;
}

// The UTF-8 title, as BuildSummary takes it.
std::string TitleOf(const PackInputs& in, const PackSource& texts) {
  if (in.Title) return *in.Title;
  if (texts.Source.Title.Given()) return texts.Source.Title.Text;
  return ProductTitle(in).value_or(std::string());
}

// The identity the installer shows: what the options and the project give, field by field over
// what the stub already shows as an application's (an extracted stub), else what lent gives (the
// setup program's, or the product facts of the program a folder installer starts).
ResolvedIdentity IdentityOf(const PackInputs& in, const Bytes& stub, const std::string& title,
                            const IdentityLayer& lent) {
  std::vector<IdentityLayer> layers{GivenLayer(in.OptionIdentity, IdentityOrigin::kOption)};
  if (in.ProjectIdentity) layers.push_back(GivenLayer(*in.ProjectIdentity, IdentityOrigin::kProject));
  std::vector<IdentityLayer> beneath;
  try {
    beneath.push_back(StubLayer(pack::ReadInstallerIdentity(stub)));
  } catch (const pack::FormatError&) {
    // A stub whose icon group or version resource does not read shows no identity: it gets one.
  }
  if (in.SetAsideStub) {
    try {
      beneath.push_back(StubLayer(pack::ReadInstallerIdentity(ReadInputFile(*in.SetAsideStub))));
    } catch (const std::exception&) {
      // A project's stub that is not there (or no PE image) has no identity to lend.
    }
  }
  // The version resource and the icon each come from the first that has one: a stub's whole, or
  // what the program lends.
  std::erase_if(beneath, [](const IdentityLayer& layer) { return !layer.WholeResource; });
  beneath.push_back(lent);
  for (const IdentityLayer& layer : beneath) {
    if (!layer.WholeResource && layer.Version.Empty()) continue;
    IdentityLayer version = layer;
    version.Icon.reset();
    layers.push_back(std::move(version));
    break;
  }
  for (const IdentityLayer& layer : beneath) {
    if (!layer.Icon) continue;
    IdentityLayer icon(layer.Origin);
    icon.Icon = layer.Icon;
    layers.push_back(std::move(icon));
    break;
  }
  return ResolveIdentity(std::move(layers), title, in.Output);
}

// What lends the installer its face beneath what is given. The setup program is the installer's own
// program, so it lends all of its identity; a folder installer's is the stock one, whose face is
// Wexo's, so there the program named for the Start menu lends its product facts.
// The file of the folder that --start-menu names, as a path of this system.
std::string StartMenuPath(const FilesInputs& files) {
  std::string relative = *files.StartMenu;
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return Utf8Of(PathOf(files.Folder) / PathOf(relative));
}

IdentityLayer LentIdentity(const PackInputs& in) {
  if (!in.Files) return BorrowIdentity(in.Setup, Borrow::kWhole, IdentityOrigin::kSetupProgram);
  if (!in.Files->StartMenu) return IdentityLayer(IdentityOrigin::kProgram);
  try {
    return BorrowIdentity(StartMenuPath(*in.Files), Borrow::kProductFacts, IdentityOrigin::kProgram);
  } catch (const InputError&) {
    return IdentityLayer(IdentityOrigin::kProgram);  // the folder's own checks name what is missing
  }
}

// The stub showing the identity, lent beneath what is given (see IdentityOf). A stub that is no PE
// image cannot show one: without identity options it goes in as it is, since it shows nothing of
// Wexo either.
Bytes StubWithIdentity(const PackInputs& in, const Bytes& stub, const std::string& title,
                       const IdentityLayer& lent, std::optional<ResolvedIdentity>& resolved,
                       std::vector<std::string>& warnings) {
  const bool asked = !in.OptionIdentity.Empty() || (in.ProjectIdentity && !in.ProjectIdentity->Empty());
  try {
    resolved = IdentityOf(in, stub, title, lent);
    return pack::ApplyIdentity(stub, resolved->Identity);
  } catch (const pack::FormatError& e) {
    resolved.reset();
    if (asked)
      throw InputError(in.Stub, std::string("cannot take the icon and version resource: ") + e.what());
    try {
      pack::ReadPeImage(stub);
    } catch (const pack::FormatError&) {
      return stub;
    }
    warnings.push_back(in.Stub + ": the stub cannot take the setup program's icon and version resource (" +
                       e.what() + "); it goes in as it is");
    return stub;
  }
}

// An installer for all users asks Windows for elevation before it starts, so that the setup program
// never finds itself without it: through the stub's manifest, whose level alone changes.
Bytes StubForAllUsers(const std::string& path, const Bytes& stub) {
  try {
    return pack::RequireAdministrator(stub);
  } catch (const pack::FormatError& e) {
    throw InputError(path, std::string("the stub cannot be packed for all users: ") + e.what());
  }
}

// Signs the installer written at written (in a private folder beside the output), checks the signed
// file as verify does, and puts it in place; any failure leaves the output as it was.
void SignAndPlace(const PackInputs& in, const std::string& written, const std::string& folder) {
  const std::string signedPath =
      in.Sign->InPlace ? written
                       : Utf8Of(PathOf(folder) / ("signed-" + Utf8Of(PathOf(in.Output).filename())));
  RunSignCommand(*in.Sign, written, signedPath, in.Output);
  std::error_code error;
  if (!std::filesystem::is_regular_file(PathOf(signedPath), error)) {
    throw InputError(in.Output, "the sign command " + in.Sign->Text + " left no file where {out} names it");
  }
  const std::string verify[] = {signedPath, "--quiet"};
  if (RunVerify(verify) != kExitOk) {
    throw InputError(in.Output,
                     "the signed installer fails wexo verify (above), so it is not written; the sign "
                     "command " +
                         in.Sign->Text + " must keep the payload in front of the signature");
  }
  std::filesystem::rename(PathOf(signedPath), PathOf(in.Output), error);
  if (error) throw InputError(in.Output, "cannot write it: " + error.message());
}

// "ProductName "Zoo" (project)", one line per field.
void PrintIdentity(const ResolvedIdentity& resolved) {
  std::cout << "identity: icon ";
  if (resolved.IconOrigin) {
    const std::size_t images = resolved.Identity.Icon->size();
    std::cout << "of " << images << (images == 1 ? " image (" : " images (")
              << OriginName(*resolved.IconOrigin) << ")\n";
  } else {
    std::cout << "the stub's own\n";
  }
  const pack::VersionInfo& v = *resolved.Identity.Version;
  for (const auto& [name, origin] : resolved.Origins) {
    std::string value;
    if (name == "file version number") {
      value = pack::VersionText(v.FileVersion);
    } else if (name == "product version number") {
      value = pack::VersionText(v.ProductVersion);
    } else if (name == "language") {
      char text[16];
      std::snprintf(text, sizeof text, "0x%04X", v.Language);
      value = text;
    } else {
      value = "\"" + v.String(name).value_or("") + "\"";
    }
    std::cout << "  " << name << " " << value << " (" << OriginName(origin) << ")\n";
  }
}

}  // namespace

int RunPack(std::span<const std::string> arguments) {
  const CommandLine line = ParseCommandLine(arguments, PackOptionSpecs(), kPackHelp);
  if (line.HelpShown) return kExitOk;
  const PackInputs in = RequiredInputs(line.Arguments);
  RefuseOutputThatIsAnInput(in.Output, in.Named());
  CheckSizes(in);

  pack::InstallerParts parts;
  parts.Stub = ReadInputFile(in.Stub);
  CheckStub(parts.Stub, in.Stub);
  if (in.Arch) CheckStubArch(parts.Stub, in.Stub, *in.Arch);
  const PackSource source = LoadPackSource(in.Messages);
  const unsigned codePage = in.CodePage.value_or(source.Source.CodePage.value_or(kDefaultCodePage));
  // Warnings wait until every check has passed: the error that stops a pack comes first and alone.
  std::vector<std::string> warnings = source.Source.Warnings;
  for (const std::optional<std::string>& warning :
       {CheckSetupProgram(in.Setup, parts.Stub), CheckSetupImports(in.Setup)}) {
    if (!warning) continue;
    if (in.Strict) throw InputError(in.Setup, warning->substr(in.Setup.size() + 2) + " (--strict)");
    warnings.push_back(*warning);
  }
  if (in.Files && in.Files->StartMenu) {
    if (auto warning = CheckStartMenuProgram(StartMenuPath(*in.Files), *in.Files->StartMenu, parts.Stub))
      warnings.push_back(*warning);
  }
  const PackMessages messages = BuildPackMessages(source, codePage, warnings);
  parts.MessagesFile = messages.File;
  parts.Summary = BuildSummary(in, source, codePage);
  std::optional<ResolvedIdentity> identity;
  parts.Stub = StubWithIdentity(in, parts.Stub, TitleOf(in, source), LentIdentity(in), identity, warnings);
  // Before the digest record and the checksum, which WriteInstaller computes over the stub as it is here.
  if (in.Files && in.Files->AllUsers) parts.Stub = StubForAllUsers(in.Stub, parts.Stub);
  CheckLoaderTexts(source, messages, parts.Summary.Texts[0], codePage, warnings);
  if (in.SetupData) parts.SetupDataTail = ReadInputFile(*in.SetupData);

  // One pass to the temporary name: the large parts go through in pieces, so memory stays the same
  // whatever their size.
  InputStream setupProgram(in.Setup, "wexo pack: compressing the setup program");
  std::optional<InputStream> installationDataFile;
  pack::SpanSource noInstallationData({});
  if (in.InstallationData)
    installationDataFile.emplace(*in.InstallationData, "wexo pack: copying the installation data");
  pack::ByteSource& installationData =
      installationDataFile ? static_cast<pack::ByteSource&>(*installationDataFile) : noInstallationData;
  std::optional<pack::ProductFacts> product;
  if (in.Files) product = ProductFactsOf(*in.Files, parts.Stub, parts.Summary.Texts[0]);
  // The output's folder is made if missing, and taken away again if packing or signing fails. A
  // signed installer is written into a private folder beside the output, and put in place once its
  // signature is made and it verifies.
  MadeFolders folders(Utf8Of(PathOf(in.Output).parent_path()));
  std::optional<PrivateFolder> signing;
  std::string written = in.Output;
  if (in.Sign) {
    signing.emplace(in.Output);
    written = Utf8Of(PathOf(signing->Path()) / PathOf(in.Output).filename());
  }
  OutputFile out(written);
  pack::InstallerLayout layout;
  std::optional<FolderPacked> folder;
  try {
    if (in.Files) {
      folder = WriteFolderInstaller(*in.Files, *product, parts, setupProgram, out, !line.Quiet);
      layout = folder->Layout;
    } else {
      layout = pack::WriteInstaller(parts, setupProgram, installationData, out);
    }
  } catch (const pack::PackError& e) {
    throw InputError(in.Output, e.what());
  }
  out.Commit();
  if (in.Sign) SignAndPlace(in, written, signing->Path());
  folders.Keep();
  // Only once the installer is written: a failed pack leaves the project file as it was.
  AppIdPin pin;
  if (folder && !in.Files->AppId) pin = PinDerivedAppId(product->AppId, in.Project);
  if (pin.Warning) warnings.push_back(*pin.Warning);
  if (line.Quiet) return kExitOk;
  for (const std::string& warning : warnings) Warn(warning);
  // A signer adds its signature behind the payload, so the size written is the signed file's.
  std::error_code error;
  const std::uint64_t size = in.Sign ? std::filesystem::file_size(PathOf(in.Output), error)
                                     : static_cast<std::uint64_t>(layout.Index.TotalSize);
  if (folder) {
    std::cout << "wrote " << in.Output << ": " << size << " bytes; " << folder->Files << " files in "
              << folder->Folders << " folders, " << folder->Total << " bytes packed into " << folder->DataSize
              << "; setup program " << layout.Index.ExeSize << " bytes, deflated to "
              << layout.Index.ExeCompressedSize << "; application id " << product->AppId
              << (in.Sign ? "; signed, and verified after signing" : "") << "\n";
    if (pin.Note) std::cout << *pin.Note << "\n";
  } else {
    std::cout << "wrote " << in.Output << ": " << size << " bytes; setup program " << layout.Index.ExeSize
              << " bytes, deflated to " << layout.Index.ExeCompressedSize << "; messages in code page "
              << codePage << (in.Messages ? "" : " (the built-in English texts)") << "; setup data tail "
              << parts.SetupDataTail.size() << " bytes; installation data " << installationData.Size()
              << " bytes" << (in.Sign ? "; signed, and verified after signing" : "") << "\n";
  }
  if (identity) PrintIdentity(*identity);
  return kExitOk;
}

}  // namespace wexo::cli
