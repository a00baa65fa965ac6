// The application's identity put into a stub: its icon group and its version resource.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "pack/bytes.h"
#include "pack/icon_file.h"
#include "pack/version_info.h"

namespace wexo::pack {

/// The name of the icon group that the stub's windows and Explorer show.
inline constexpr std::u16string_view kMainIconName = u"MAINICON";
inline constexpr std::uint16_t kVersionResourceId = 1;
/// The OriginalFilename of the bare stub's own version resource: a stub that says it shows Wexo, not
/// an application.
inline constexpr std::string_view kBareStubFilename = "wexo-stub.exe";

struct InstallerIdentity {
  std::optional<std::vector<IconImage>> Icon;  // from ReadIconFile
  std::optional<VersionInfo> Version;
  bool Empty() const noexcept { return !Icon && !Version; }
};

/// The identity an image shows: its MAINICON group (else the first icon group, which Explorer
/// shows) with the images it names, and its first version resource. An icon group that names an
/// image the image lacks counts as no icon. Raises FormatError as ReadResources and
/// ReadVersionInfo do.
InstallerIdentity ReadInstallerIdentity(std::span<const std::uint8_t> image);
/// The same for the file's first bytes, up to the end of its last section's raw data (a program's
/// appended data is not needed), of a file of fileSize bytes.
InstallerIdentity ReadInstallerIdentity(std::span<const std::uint8_t> start, std::uint64_t fileSize);

/// The stub with the MAINICON group and its images replaced by identity's icon, and its version
/// resource by identity's version, each in the language the stub gave the one it replaces. Every
/// other resource (the manifest among them) keeps its bytes; a part of identity that the stub
/// already shows leaves its bytes as they are, so a stub packs again to the same bytes. Raises FormatError as
/// ReadPeImage, ReadResources and ReplaceResources do.
Bytes ApplyIdentity(std::span<const std::uint8_t> stub, const InstallerIdentity& identity);

}  // namespace wexo::pack
