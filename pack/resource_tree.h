// The resources of a PE image as a flat list (type, name, language, bytes), and their order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pack/bytes.h"

namespace wexo::pack {

/// A resource type or name: a number, or a text when Text is not empty.
struct ResourceName {
  std::uint16_t Id = 0;
  std::u16string Text;

  static ResourceName Number(std::uint16_t id) { return {id, {}}; }
  static ResourceName Named(std::u16string text) { return {0, std::move(text)}; }
  bool IsText() const noexcept { return !Text.empty(); }
  bool operator==(const ResourceName&) const = default;
};

/// The order of a resource directory: texts first, compared without case as Windows looks them up,
/// then numbers ascending.
bool ResourceNameLess(const ResourceName& a, const ResourceName& b);

struct Resource {
  ResourceName Type;
  ResourceName Name;
  std::uint16_t Language = 0;
  std::uint32_t CodePage = 0;
  Bytes Data;
  std::uint32_t FileOffset = 0;  // where the reader found Data in the file; 0 for a new resource
};

/// The first resource of type and name, any language; null when there is none.
const Resource* FindResource(const std::vector<Resource>& resources, const ResourceName& type,
                             const ResourceName& name);

}  // namespace wexo::pack
