// Writes a resource tree, and rewrites a PE image around a new resource section.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pack/bytes.h"
#include "pack/resource_tree.h"

namespace wexo::pack {

/// The bytes of a resource section that holds resources, for a section at rva: the tree in the
/// order Windows searches it, the names, then each resource's data on an 8-byte boundary.
Bytes WriteResourceSection(std::vector<Resource> resources, std::uint32_t rva);

/// image with its resources replaced by resources: the resource section rewritten in place (a base
/// relocation section behind it moves along), or added when there was none; the section table,
/// SizeOfImage, SizeOfInitializedData, the resource directory and the checksum follow. Everything
/// else keeps its bytes. Raises FormatError for an image that cannot take a new section: data
/// behind its last section, a section other than base relocations behind the resources, no room
/// for another section header.
Bytes ReplaceResources(std::span<const std::uint8_t> image, const std::vector<Resource>& resources);

}  // namespace wexo::pack
