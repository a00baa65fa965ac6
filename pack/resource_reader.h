// Reads the resource tree of a PE image into a flat list of resources.
#pragma once

#include <span>
#include <vector>

#include "pack/pe_image.h"
#include "pack/resource_tree.h"

namespace wexo::pack {

/// Every resource of the image, in the order of its tree; empty when the image has no resource
/// directory. Raises FormatError when the tree or a data entry points outside the image.
std::vector<Resource> ReadResources(std::span<const std::uint8_t> bytes, const PeImage& image);
/// The same, reading the headers first.
std::vector<Resource> ReadResources(std::span<const std::uint8_t> bytes);

}  // namespace wexo::pack
