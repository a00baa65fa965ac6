// The temporary file the loader extracts into, on a POSIX host: the first free name in a folder
// that is the caller's own, for both the tool's OS layer and the tests' double.
#pragma once

#include <filesystem>
#include <string>

#include "platform/byte_file.h"

namespace wexo::posix {

/// Creates "QZV1.tmp", or the first of "QZV2.tmp" to "QZVffff.tmp" that is free, in folder and
/// leaves it open in file, its path in name. False when every name is taken or a creation fails.
/// Taking the first free name is safe only in a folder nobody else may write to.
bool CreateFirstFreeTempFile(const std::filesystem::path& folder, std::string& name, ByteFile& file) noexcept;

}  // namespace wexo::posix
