// What wexo pack puts into and checks about the installer beside the payload: the stub it picks,
// the application's icon and version fields, and the setup program it is handed.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "pack/installer_identity.h"

namespace wexo::cli {

/// The version resource's string fields that pack sets, by their names in the resource; the option
/// of each is its name in lower case with dashes ("--product-name").
inline constexpr std::array<std::string_view, 7> kVersionFieldNames = {
    "CompanyName",      "FileDescription", "FileVersion", "LegalCopyright",
    "OriginalFilename", "ProductName",     "ProductVersion"};
/// "--product-name" for "ProductName".
std::string VersionFieldOption(std::string_view name);

/// The identity options as given, a value per field of kVersionFieldNames.
struct IdentityInputs {
  std::optional<std::string> Icon;
  std::array<std::optional<std::string>, kVersionFieldNames.size()> Fields;
};

/// The identity to apply to the stub: the icon read from its file, and a version resource holding
/// the fields given, OriginalFilename defaulting to outputName, when any identity option is given. Raises InputError naming the .ico
/// and the reason, or naming the option for a version that is not one to four numbers.
pack::InstallerIdentity ReadIdentity(const IdentityInputs& in, const std::string& outputName);

/// The architectures that bundled stubs exist for: "x86" (the default) and "x64".
inline constexpr std::string_view kDefaultArch = "x86";
/// Raises UsageError for another name.
void CheckArch(const std::string& arch);
/// The bundled stub of arch, beside the running tool in the installed layout.
std::string BundledStubPath(const std::string& arch);
/// Raises InputError when stub is a PE image for another machine than arch.
void CheckStubArch(std::span<const std::uint8_t> stub, const std::string& path, const std::string& arch);

/// Refuses a setup program that Windows could not start as a program, naming what is wrong; the
/// warning for a 64-bit one in an installer whose stub is 32-bit, if that is what it is.
std::optional<std::string> CheckSetupProgram(const std::string& path, std::span<const std::uint8_t> stub);

}  // namespace wexo::cli
