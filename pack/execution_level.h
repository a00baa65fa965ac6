// The execution level a stub's application manifest requests, and the rewrite that makes an
// installer for all users ask for elevation before it starts.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pack/bytes.h"
#include "pack/resource_tree.h"

namespace wexo::pack {

inline constexpr std::string_view kAsInvoker = "asInvoker";
inline constexpr std::string_view kRequireAdministrator = "requireAdministrator";

/// The level attribute of the requestedExecutionLevel element of the first manifest resource;
/// none when there is no manifest or it names no level.
std::optional<std::string> RequestedLevel(const std::vector<Resource>& resources);

/// The stub with its manifest asking for requireAdministrator where it asked for asInvoker: only
/// the attribute's value changes, every other byte of the manifest and every other resource stays.
/// A stub that already asks for requireAdministrator comes back as it is, so an extracted stub
/// packs again to the same bytes. Raises FormatError for a stub without a manifest, or whose
/// manifest asks for neither level.
Bytes RequireAdministrator(std::span<const std::uint8_t> stub);

}  // namespace wexo::pack
