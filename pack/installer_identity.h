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

struct InstallerIdentity {
  std::optional<std::vector<IconImage>> Icon;  // from ReadIconFile
  std::optional<VersionInfo> Version;
  bool Empty() const noexcept { return !Icon && !Version; }
};

/// The stub with the MAINICON group and its images replaced by identity's icon, and its version
/// resource by identity's version, each in the language the stub gave the one it replaces. Every
/// other resource (the manifest among them) keeps its bytes. Raises FormatError as
/// ReadPeImage, ReadResources and ReplaceResources do.
Bytes ApplyIdentity(std::span<const std::uint8_t> stub, const InstallerIdentity& identity);

}  // namespace wexo::pack
