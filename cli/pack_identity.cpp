// The stub's identity and the checks of the programs that pack is handed.
#include "cli/pack_identity.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "cli/commands.h"
#include "cli/file_io.h"
#include "cli/pe_header.h"
#include "cli/tool_error.h"
#include "pack/pe_format.h"
#include "pack/pe_image.h"
#include "wexo_rules.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace wexo::cli {

namespace {

// Where the installed layout keeps the stubs, from the tool's own folder.
constexpr std::string_view kStubsFromTool = WEXO_STUBS_FROM_BIN;

std::filesystem::path OwnExecutable() {
#ifdef _WIN32
  // A long path in Windows has at most 32767 characters, so this buffer holds any of them with its
  // terminator and no retry with a larger one is needed.
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  // The returned length leaves out the terminator. Without this cut the path would carry the
  // buffer's zero fill, and parent_path and the joins in BundledStubPath would work on that.
  path.resize(length);
  return std::filesystem::path(path);
#else
  return std::filesystem::read_symlink("/proc/self/exe");
#endif
}

// 256 MiB, or 268435456 bytes: the most that BorrowIdentity reads of a program into memory. The
// sum is done in 64 bits to match the section ends compared with it.
constexpr std::uint64_t kMaxLentImage = std::uint64_t{256} << 20;

// Expects a name that CheckArch has let through: whatever is not exactly "x64" counts as x86 here.
std::uint16_t MachineOfArch(const std::string& arch) {
  return arch == "x64" ? pack::pe::kMachineAmd64 : pack::pe::kMachineI386;
}

}  // namespace

// The option starts with one dash and each capital adds another before its lower-case letter, so
// the second leading dash comes from the name's first capital: "ProductName" gives "-", then
// "-product", then "-name". Only ASCII capitals are changed.
std::string VersionFieldOption(std::string_view name) {
  std::string option = "-";
  for (const char c : name) {
    if (c >= 'A' && c <= 'Z') {
      option += '-';
      option += static_cast<char>(c - 'A' + 'a');
    } else {
      option += c;
    }
  }
  return option;
}

// Asks whether a value is present, not what it is: a flag field set to 0 or a string field with
// empty text still makes the inputs non-empty.
bool IdentityInputs::Empty() const noexcept {
  return !Icon && Strings.empty() && !FileVersion && !ProductVersion && !Language && !CodePage &&
         std::none_of(Fixed.begin(), Fixed.end(), [](const auto& f) { return f.has_value(); });
}

std::string_view OriginName(IdentityOrigin origin) {
  switch (origin) {
    case IdentityOrigin::kOption:
      return "option";
    case IdentityOrigin::kProject:
      return "project";
    case IdentityOrigin::kStub:
      return "stub";
    case IdentityOrigin::kSetupProgram:
      return "setup program";
    case IdentityOrigin::kProgram:
      return "program";
    case IdentityOrigin::kTitle:
      return "title";
    // Leaves the switch for the return behind it, which also answers for a value outside the
    // enumeration.
    case IdentityOrigin::kDefault:
      break;
  }
  return "default";
}

IdentityLayer GivenLayer(const IdentityInputs& in, IdentityOrigin origin) {
  IdentityLayer layer(origin);
  layer.Version = in;
  layer.Version.Icon.reset();
  if (in.Icon) {
    try {
      layer.Icon = pack::ReadIconFile(ReadInputFile(*in.Icon));
    } catch (const pack::FormatError& e) {
      throw InputError(*in.Icon, std::string("not a sound .ico file: ") + e.what());
    }
  }
  for (const auto& [name, value] : in.Strings) {
    const bool file = name == "FileVersion";
    if (!file && name != "ProductVersion") continue;
    std::optional<pack::VersionNumber>& number =
        file ? layer.Version.FileVersion : layer.Version.ProductVersion;
    if (number) continue;  // given apart, the text may say more than the number
    number = pack::ParseVersionNumber(value);
    if (!number) {
      throw UsageError(VersionFieldOption(name) + " " + value +
                       " is not a version: give one to four numbers of 0 to 65535 with dots, as 1.2.3.4");
    }
  }
  return layer;
}

namespace {

IdentityLayer LayerOfResource(const pack::InstallerIdentity& identity, IdentityOrigin origin) {
  IdentityLayer layer(origin);
  layer.Icon = identity.Icon;
  // With an icon but no version resource the layer stays a partial one, so ResolveIdentity still
  // adds the title beneath it.
  if (!identity.Version) return layer;
  const pack::VersionInfo& v = *identity.Version;
  layer.WholeResource = true;
  layer.Version.Strings = v.Strings;
  layer.Version.FileVersion = v.FileVersion;
  layer.Version.ProductVersion = v.ProductVersion;
  // The order must be that of kFixedFieldNames, as ResolveIdentity picks these by index. All five
  // are set even when 0, so they hide the values of every lower layer.
  layer.Version.Fixed = {v.FileFlagsMask, v.FileFlags, v.FileOs, v.FileType, v.FileSubtype};
  layer.Version.Language = v.Language;
  layer.Version.CodePage = v.CodePage;
  return layer;
}

bool IsBareStub(const pack::InstallerIdentity& stub) {
  return !stub.Version || stub.Version->String("OriginalFilename") == pack::kBareStubFilename;
}

}  // namespace

IdentityLayer StubLayer(const pack::InstallerIdentity& stub) {
  // The bare stub's icon is left out as well, so when no other layer has one, IconOrigin stays
  // empty.
  if (IsBareStub(stub)) return IdentityLayer(IdentityOrigin::kStub);
  return LayerOfResource(stub, IdentityOrigin::kStub);
}

IdentityLayer BorrowIdentity(const std::string& path, Borrow what, IdentityOrigin origin) {
  const FileView file(path);
  pack::InstallerIdentity identity;
  try {
    const pack::PeImage image =
        pack::ReadPeImage(ReadPeHeaders(file), static_cast<std::uint64_t>(file.Size()));
    std::uint64_t end = image.SizeOfHeaders;
    for (const pack::PeSection& section : image.Sections)
      end = std::max<std::uint64_t>(end, std::uint64_t{section.RawOffset} + section.RawSize);
    // The sections are read whole, the data appended behind them not; an image this large is no
    // program whose face an installer should take.
    if (end > kMaxLentImage) return IdentityLayer(origin);
    const pack::Bytes start =
        file.Read(0, static_cast<std::size_t>(std::min<std::uint64_t>(end, file.Size())));
    identity = pack::ReadInstallerIdentity(start, static_cast<std::uint64_t>(file.Size()));
  } catch (const pack::FormatError&) {
    return IdentityLayer(origin);
  }
  IdentityLayer layer = LayerOfResource(identity, origin);
  std::erase_if(layer.Version.Strings, [](const auto& field) { return field.first == "OriginalFilename"; });
  if (what == Borrow::kProductFacts && identity.Version) {
    constexpr std::string_view kProductFacts[] = {"CompanyName", "ProductName", "ProductVersion",
                                                  "LegalCopyright", "LegalTrademarks"};
    std::erase_if(layer.Version.Strings, [&](const auto& field) {
      return std::find(std::begin(kProductFacts), std::end(kProductFacts), field.first) ==
             std::end(kProductFacts);
    });
    layer.Version.FileVersion.reset();
    layer.Version.Fixed = {};
    layer.WholeResource = false;
  }
  return layer;
}

ResolvedIdentity ResolveIdentity(std::vector<IdentityLayer> layers, const std::string& title,
                                 const std::string& outputName) {
  const bool whole =
      std::any_of(layers.begin(), layers.end(), [](const IdentityLayer& l) { return l.WholeResource; });
  if (!whole) {
    IdentityLayer fromTitle{IdentityOrigin::kTitle};
    fromTitle.Version.Strings = {{"FileDescription", title}, {"ProductName", title}};
    layers.push_back(std::move(fromTitle));
  }
  IdentityLayer fallback{IdentityOrigin::kDefault};
  fallback.Version.Strings = {{"OriginalFilename", Utf8Of(PathOf(outputName).filename())}};
  layers.push_back(std::move(fallback));

  ResolvedIdentity resolved;
  for (const IdentityLayer& layer : layers) {
    if (layer.Icon) {
      resolved.Identity.Icon = layer.Icon;
      resolved.IconOrigin = layer.Origin;
      break;
    }
  }
  // The names in their order: the whole resource's first, then each layer's new ones from the
  // lowest up; without a whole resource the usual fields lead in their usual order.
  std::vector<std::string> names;
  const auto add = [&names](const std::string& name) {
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  };
  for (const IdentityLayer& layer : layers) {
    if (!layer.WholeResource) continue;
    for (const auto& field : layer.Version.Strings) add(field.first);
    break;
  }
  if (!whole) {
    for (const std::string_view name : kVersionFieldNames) {
      for (const IdentityLayer& layer : layers) {
        for (const auto& field : layer.Version.Strings)
          if (field.first == name) add(field.first);
      }
    }
  }
  for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer) {
    for (const auto& field : layer->Version.Strings) add(field.first);
  }
  pack::VersionInfo info;
  for (const std::string& name : names) {
    for (const IdentityLayer& layer : layers) {
      const auto field = std::find_if(layer.Version.Strings.begin(), layer.Version.Strings.end(),
                                      [&](const auto& f) { return f.first == name; });
      if (field == layer.Version.Strings.end()) continue;
      info.Strings.push_back(*field);
      resolved.Origins.emplace_back(name, layer.Origin);
      break;
    }
  }
  // Each number from the first layer that gives it, the fixed part's defaults otherwise.
  const auto first = [&layers](auto member) -> const IdentityLayer* {
    for (const IdentityLayer& layer : layers) {
      if (member(layer.Version)) return &layer;
    }
    return nullptr;
  };
  const IdentityLayer* fileNumber = first([](const IdentityInputs& v) { return v.FileVersion.has_value(); });
  const IdentityLayer* productNumber =
      first([](const IdentityInputs& v) { return v.ProductVersion.has_value(); });
  // One number given stands for the other.
  if (fileNumber == nullptr) fileNumber = productNumber;
  if (productNumber == nullptr) productNumber = fileNumber;
  if (fileNumber != nullptr) {
    info.FileVersion = fileNumber->Version.FileVersion.value_or(
        fileNumber->Version.ProductVersion.value_or(pack::VersionNumber{}));
    info.ProductVersion = productNumber->Version.ProductVersion.value_or(
        productNumber->Version.FileVersion.value_or(pack::VersionNumber{}));
    resolved.Origins.emplace_back("file version number", fileNumber->Origin);
    resolved.Origins.emplace_back("product version number", productNumber->Origin);
  }
  std::uint32_t* fixed[] = {&info.FileFlagsMask, &info.FileFlags, &info.FileOs, &info.FileType,
                            &info.FileSubtype};
  for (std::size_t i = 0; i < kFixedFieldNames.size(); ++i) {
    if (const IdentityLayer* layer = first([i](const IdentityInputs& v) { return v.Fixed[i].has_value(); }))
      *fixed[i] = *layer->Version.Fixed[i];
  }
  if (const IdentityLayer* layer = first([](const IdentityInputs& v) { return v.Language.has_value(); })) {
    info.Language = *layer->Version.Language;
    resolved.Origins.emplace_back("language", layer->Origin);
  }
  if (const IdentityLayer* layer = first([](const IdentityInputs& v) { return v.CodePage.has_value(); }))
    info.CodePage = *layer->Version.CodePage;
  resolved.Identity.Version = std::move(info);
  return resolved;
}

void CheckArch(const std::string& arch) {
  // The comparison is exact, so "X64" is refused too.
  if (arch != "x86" && arch != "x64") throw UsageError("--arch " + arch + " is not known; use x86 or x64");
}

std::string BundledStubPath(const std::string& arch) {
  // Resolves the ".." parts by text alone; whether the stub exists shows only when it is read.
  return Utf8Of(
      (OwnExecutable().parent_path() / kStubsFromTool / ("wexo-stub-" + arch + ".exe")).lexically_normal());
}

void CheckStubArch(std::span<const std::uint8_t> stub, const std::string& path, const std::string& arch) {
  pack::PeImage image;
  try {
    image = pack::ReadPeImage(stub);
  } catch (const pack::FormatError& e) {
    // Without a PE header there is nothing that says which Windows the stub runs on.
    throw InputError(path,
                     "--arch " + arch +
                         " cannot be checked against the stub, whose PE header does not parse: " + e.what());
  }
  if (image.Machine != MachineOfArch(arch)) {
    throw InputError(path, "the stub is an " + pack::MachineName(image.Machine) + " program, not " + arch +
                               " as --arch asks");
  }
}

std::optional<std::string> CheckSetupProgram(const std::string& path, std::span<const std::uint8_t> stub) {
  // Only the headers are read: the program itself is streamed into the installer later.
  const FileView file(path);
  pack::PeImage image;
  try {
    image = pack::ReadPeImage(ReadPeHeaders(file), static_cast<std::uint64_t>(file.Size()));
  } catch (const pack::FormatError& e) {
    throw InputError(path, std::string("the setup program is not a Windows program: ") + e.what());
  }
  // These checks run from the general to the particular, so the message names the most basic
  // fault: a DLL also carries the executable mark and is told apart by its own flag next.
  if ((image.Characteristics & pack::pe::kExecutableImage) == 0) {
    throw InputError(path,
                     "the setup program is not a Windows program: its PE header does not mark it "
                     "executable (an object file, or a link that failed?)");
  }
  if ((image.Characteristics & pack::pe::kDll) != 0)
    throw InputError(path, "the setup program is a DLL, not a program");
  if (image.Subsystem != pack::pe::kSubsystemWindowsGui &&
      image.Subsystem != pack::pe::kSubsystemWindowsCui) {
    throw InputError(path, "the setup program is not a Windows program: its subsystem is " +
                               std::to_string(image.Subsystem) +
                               ", neither a Windows GUI (2) nor a console (3) one");
  }
  pack::PeImage stubImage;
  try {
    stubImage = pack::ReadPeImage(stub);
  } catch (const pack::FormatError&) {
    // The stub matters here only for the warning, so one that does not parse just gives none;
    // CheckStubArch is what refuses it.
    return std::nullopt;
  }
  // The reverse case, an x86 program in an x64 installer, passes without a warning.
  if (stubImage.Machine == pack::pe::kMachineI386 && image.Machine != pack::pe::kMachineI386) {
    return path + ": the setup program is an " + pack::MachineName(image.Machine) +
           " program in an x86 installer: it cannot start on 32-bit Windows";
  }
  return std::nullopt;
}

std::optional<std::string> CheckSetupImports(const std::string& path) {
  const pack::Bytes bytes = ReadInputFile(path);
  std::vector<std::string> names;
  try {
    names = pack::ImportedDllNames(pack::ReadPeImage(bytes), bytes);
  } catch (const pack::FormatError& e) {
    return path + ": the setup program's imports cannot be read (" + e.what() + ")";
  }
  std::string stray;
  std::vector<std::string> named;
  for (const std::string& name : names) {
    if (wexo_system_dll(name.data(), name.size()) || std::ranges::find(named, name) != named.end()) continue;
    named.push_back(name);
    stray += (stray.empty() ? "" : ", ") + name;
  }
  if (stray.empty()) return std::nullopt;
  return path + ": the setup program imports " + stray +
         ", which is no system DLL: the loader starts it alone in a private folder, where that DLL is not, "
         "and the system would search for it elsewhere (link it statically, or load it by its System32 "
         "path)";
}

std::optional<std::string> CheckStartMenuProgram(const std::string& path, const std::string& startMenu,
                                                 std::span<const std::uint8_t> stub) {
  pack::PeImage program, stubImage;
  try {
    const FileView file(path);
    program = pack::ReadPeImage(ReadPeHeaders(file), static_cast<std::uint64_t>(file.Size()));
    stubImage = pack::ReadPeImage(stub);
  } catch (const std::exception&) {
    return std::nullopt;  // the folder's own checks name a program that is missing
  }
  if (stubImage.Machine != pack::pe::kMachineI386 || program.Machine != pack::pe::kMachineAmd64)
    return std::nullopt;
  return "--start-menu " + startMenu +
         " is an x64 program, and the installer is x86 (the default --arch): on 64-bit Windows it installs "
         "into Program Files (x86) and the 32-bit registry view, where an x64 installer of a later version "
         "does not find it; give --arch x64";
}

AppIdPin PinDerivedAppId(const std::string& appId, const std::optional<std::string>& project) {
  const std::string pin = "give --app-id " + appId +
                          " to every later pack of this application (or put AppId=" + appId +
                          " in its project file)";
  if (!project) {
    return {std::nullopt, "the application id " + appId +
                              " is made from the company and product names: a later version packed under "
                              "another name would install beside this one instead of upgrading it; " +
                              pin};
  }
  // Appended in place, in the file's own line ends, so that the rest of it stays as its author wrote it.
  const pack::Bytes bytes = ReadInputFile(*project);
  const std::string content(bytes.begin(), bytes.end());
  const std::string eol = content.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  std::string lines = !content.empty() && content.back() != '\n' ? eol : "";
  lines += "# The application id, fixed on the first pack: upgrades find the installed copy by it, so it" +
           eol + "# stays when the company or product name changes." + eol + "AppId=" + appId + eol;
  std::ofstream out(PathOf(*project), std::ios::binary | std::ios::app);
  out << lines;
  out.close();
  if (!out) return {std::nullopt, *project + ": cannot write the application id into it; " + pin};
  return {"wrote AppId=" + appId + " into " + *project +
              ": the application id stays as it is when the company or product name changes",
          std::nullopt};
}

}  // namespace wexo::cli
