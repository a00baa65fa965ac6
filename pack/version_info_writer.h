// Writes a version resource.
#pragma once

#include "pack/bytes.h"
#include "pack/version_info.h"

namespace wexo::pack {

/// The resource: the fixed part, a StringFileInfo table with info's strings under its language and
/// code page, and VarFileInfo\Translation naming the same pair. Raises FormatError for a string
/// that is not UTF-8 or a resource past 65535 bytes.
Bytes WriteVersionInfo(const VersionInfo& info);

}  // namespace wexo::pack
