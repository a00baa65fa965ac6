// What wexo pack puts into and checks about the installer beside the payload: the stub it picks,
// the application's icon and version fields, and the setup program it is handed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pack/installer_identity.h"
#include "pack/version_info.h"

namespace wexo::cli {

/// The version resource's string fields that pack sets, by their names in the resource; the option
/// of each is its name in lower case with dashes ("--product-name").
inline constexpr std::array<std::string_view, 7> kVersionFieldNames = {
    "CompanyName",      "FileDescription", "FileVersion",   "LegalCopyright",
    "OriginalFilename", "ProductName",     "ProductVersion"};
/// "--product-name" for "ProductName".
std::string VersionFieldOption(std::string_view name);

/// The numbers of the version resource's fixed part that a project may set, by the names of the
/// fields of VS_FIXEDFILEINFO.
inline constexpr std::array<std::string_view, 5> kFixedFieldNames = {"FileFlagsMask", "FileFlags", "FileOS",
                                                                     "FileType", "FileSubtype"};

/// Where a part of the installer's identity came from, for the report of pack.
enum class IdentityOrigin { kOption, kProject, kStub, kSetupProgram, kProgram, kTitle, kDefault };
/// "option", "project", "stub", "setup program", "program", "title", "default".
std::string_view OriginName(IdentityOrigin origin);

/// The identity as options or a project give it: any of its parts, each optional.
struct IdentityInputs {
  std::optional<std::string> Icon;                                 // the .ico file's path
  std::vector<std::pair<std::string, std::string>> Strings;        // version string fields, UTF-8, in order
  std::optional<pack::VersionNumber> FileVersion, ProductVersion;  // set apart from the string fields
  std::array<std::optional<std::uint32_t>, kFixedFieldNames.size()> Fixed;
  std::optional<std::uint16_t> Language, CodePage;
  bool Empty() const noexcept;
};

/// What one source says of the identity. A layer of a whole version resource keeps the order of
/// its fields, which the resolved resource follows.
struct IdentityLayer {
  explicit IdentityLayer(IdentityOrigin origin = IdentityOrigin::kDefault) : Origin(origin) {}
  IdentityOrigin Origin;
  std::optional<std::vector<pack::IconImage>> Icon;
  IdentityInputs Version;  // Icon unused
  bool WholeResource = false;
};

/// The layer of what the options or the project give: the icon read from its file, each
/// FileVersion or ProductVersion field standing for its number unless that is given apart. Raises
/// InputError naming the .ico and the reason, UsageError naming the option for a version that is
/// not one to four numbers.
IdentityLayer GivenLayer(const IdentityInputs& in, IdentityOrigin origin);

/// Which of a program's identity an installer borrows: all of it (the setup program, which is the
/// installer's own), or its product facts only (a program the installer installs): its icon,
/// CompanyName, ProductName, ProductVersion, LegalCopyright, LegalTrademarks, the product version
/// number and the language.
enum class Borrow { kWhole, kProductFacts };
/// The layers of the identity of the program at path, a version layer and an icon layer, either
/// empty where it has none; OriginalFilename never comes along, as it names the program. Raises
/// InputError only when the file cannot be read; a program whose resources do not read lends
/// nothing.
IdentityLayer BorrowIdentity(const std::string& path, Borrow what, IdentityOrigin origin);
/// The layer of a stub's identity when it is an application's, as an installer's extracted stub
/// carries it; empty for the bare stub of Wexo, which would present the installer as Wexo.
IdentityLayer StubLayer(const pack::InstallerIdentity& stub);

/// The identity resolved from layers, the first one winning field by field, and the origin of each
/// part: of the icon (none when the stub keeps its own), each string field, the version numbers and
/// the language.
struct ResolvedIdentity {
  pack::InstallerIdentity Identity;
  std::optional<IdentityOrigin> IconOrigin;
  std::vector<std::pair<std::string, IdentityOrigin>> Origins;  // field name, origin
};
/// Beneath the layers: the setup title as FileDescription and ProductName when no layer holds a
/// whole version resource, and the output's file name as OriginalFilename. Fields come in the order
/// of the whole resource a layer holds, those it lacks behind them; without one, in the order of
/// kVersionFieldNames, other names behind them.
ResolvedIdentity ResolveIdentity(std::vector<IdentityLayer> layers, const std::string& title,
                                 const std::string& outputName);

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

/// The warning for a setup program that imports a DLL by name which is no system one
/// (wexo_system_dll): started alone in its private folder, it would not find that DLL, or find one
/// somebody else put in the search path. None when every name is a system DLL's.
std::optional<std::string> CheckSetupImports(const std::string& path);

/// The warning for a folder installer whose Start-menu program (at path, shown as startMenu) is a
/// 64-bit program while the stub is x86: such an installer installs into the 32-bit Program Files
/// and registry view, where a later x64 installer of the same application does not look. None when
/// either is no PE image, or they agree.
std::optional<std::string> CheckStartMenuProgram(const std::string& path, const std::string& startMenu,
                                                 std::span<const std::uint8_t> stub);

/// What pack says about an application id it made from the company and product names, which the
/// next version may spell differently: with a project file, the note that the id was written into
/// it (an AppId= line appended behind a comment), so that every later pack keeps it; without one,
/// or when the file cannot be written, the warning that says how to pin it.
struct AppIdPin {
  std::optional<std::string> Note, Warning;
};
AppIdPin PinDerivedAppId(const std::string& appId, const std::optional<std::string>& project);

}  // namespace wexo::cli
