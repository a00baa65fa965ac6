// The stub's identity and the checks of the programs that pack is handed.
#include "cli/pack_identity.h"

#include <algorithm>
#include <filesystem>

#include "cli/commands.h"
#include "cli/file_io.h"
#include "cli/pe_header.h"
#include "cli/tool_error.h"
#include "pack/pe_format.h"
#include "pack/pe_image.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace wexo::cli {

namespace {

// Where the installed layout keeps the stubs, from the tool's own folder.
constexpr std::string_view kStubsFromTool = WEXO_STUBS_FROM_BIN;

std::filesystem::path OwnExecutable() {
#ifdef _WIN32
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return std::filesystem::path(path);
#else
  return std::filesystem::read_symlink("/proc/self/exe");
#endif
}

std::uint16_t MachineOfArch(const std::string& arch) {
  return arch == "x64" ? pack::pe::kMachineAmd64 : pack::pe::kMachineI386;
}

}  // namespace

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

pack::InstallerIdentity ReadIdentity(const IdentityInputs& in, const std::string& outputName) {
  pack::InstallerIdentity identity;
  if (in.Icon) {
    try {
      identity.Icon = pack::ReadIconFile(ReadInputFile(*in.Icon));
    } catch (const pack::FormatError& e) {
      throw InputError(*in.Icon, std::string("not a sound .ico file: ") + e.what());
    }
  }
  // Any identity option makes it the application's installer: none of the stub's own fields stay.
  const bool anyField =
      std::any_of(in.Fields.begin(), in.Fields.end(), [](const auto& f) { return f.has_value(); });
  if (!anyField && !in.Icon) return identity;

  pack::VersionInfo info;
  std::optional<pack::VersionNumber> fileVersion, productVersion;
  for (std::size_t i = 0; i < kVersionFieldNames.size(); ++i) {
    const std::string_view name = kVersionFieldNames[i];
    std::optional<std::string> value = in.Fields[i];
    if (!value && name == "OriginalFilename") value = Utf8Of(PathOf(outputName).filename());
    if (!value) continue;
    if (name == "FileVersion" || name == "ProductVersion") {
      const std::optional<pack::VersionNumber> number = pack::ParseVersionNumber(*value);
      if (!number) {
        throw UsageError(VersionFieldOption(name) + " " + *value +
                         " is not a version: give one to four numbers of 0 to 65535 with dots, as 1.2.3.4");
      }
      (name == "FileVersion" ? fileVersion : productVersion) = number;
    }
    info.Strings.emplace_back(name, *value);
  }
  // The fixed part needs both numbers; one given stands for the other.
  info.FileVersion = fileVersion.value_or(productVersion.value_or(pack::VersionNumber{}));
  info.ProductVersion = productVersion.value_or(info.FileVersion);
  identity.Version = info;
  return identity;
}

void CheckArch(const std::string& arch) {
  if (arch != "x86" && arch != "x64") throw UsageError("--arch " + arch + " is not known; use x86 or x64");
}

std::string BundledStubPath(const std::string& arch) {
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
    return std::nullopt;
  }
  if (stubImage.Machine == pack::pe::kMachineI386 && image.Machine != pack::pe::kMachineI386) {
    return path + ": the setup program is an " + pack::MachineName(image.Machine) +
           " program in an x86 installer: it cannot start on 32-bit Windows";
  }
  return std::nullopt;
}

}  // namespace wexo::cli
