// Reads a version resource.
#pragma once

#include <span>

#include "pack/format_error.h"
#include "pack/version_info.h"

namespace wexo::pack {

/// The fixed part, the first string table's fields with its language and code page, or the first
/// translation's when there is no string table. Raises FormatError for a resource whose blocks do
/// not fit each other or that lacks the fixed part.
VersionInfo ReadVersionInfo(std::span<const std::uint8_t> bytes);

}  // namespace wexo::pack
