// Looking up and ordering resources.
#include "pack/resource_tree.h"

#include <algorithm>

namespace wexo::pack {

namespace {

// Orders resource names for the writer and finds resources by exact match. ResourceNameLess folds
// only a to z through Upper, while FindResource uses operator==, so "abc" and "ABC" tie in the
// order but stay different names in a lookup.
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c; }

}  // namespace

bool ResourceNameLess(const ResourceName& a, const ResourceName& b) {
  // When just one is a text, a comes first exactly if it is that text.
  if (a.IsText() != b.IsText()) return a.IsText();
  if (!a.IsText()) return a.Id < b.Id;
  return std::lexicographical_compare(a.Text.begin(), a.Text.end(), b.Text.begin(), b.Text.end(),
                                      [](char16_t x, char16_t y) { return Upper(x) < Upper(y); });
}

const Resource* FindResource(const std::vector<Resource>& resources, const ResourceName& type,
                             const ResourceName& name) {
  const auto found = std::find_if(resources.begin(), resources.end(),
                                  [&](const Resource& r) { return r.Type == type && r.Name == name; });
  return found == resources.end() ? nullptr : &*found;
}

}  // namespace wexo::pack
