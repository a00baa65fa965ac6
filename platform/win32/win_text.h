// The Win32 backend's side of the text boundary: the loader's UTF-8 to the W calls' UTF-16 and back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "format/wexo_names.h"
#include "platform/wide_text.h"

namespace wexo::win32 {

inline std::wstring Wide(std::string_view utf8) {
  const std::u16string wide = WideFromUtf8(utf8);
  return std::wstring(wide.begin(), wide.end());
}

/// A full path for the file calls, in the form that lifts the MAX_PATH limit when it is that long.
/// The long form resolves nothing, so a path with a '/' stays as the system would read it.
inline std::wstring FilePath(std::wstring path) {
  if (path.size() < 248 || path.find(L'/') != std::wstring::npos) return path;
  const std::vector<std::uint16_t> units(path.begin(), path.end());
  std::size_t rest = 0;
  const int root = wexo_full_path_root(units.data(), units.size(), &rest);
  if (root == WEXO_FULL_PATH_NONE) return path;
  const std::string_view prefix = wexo_long_form_prefix(root);
  return std::wstring(prefix.begin(), prefix.end()) + path.substr(rest);
}

inline std::wstring FilePath(std::string_view utf8) { return FilePath(Wide(utf8)); }

inline std::string Utf8(std::wstring_view wide) {
  return Utf8FromWide(std::u16string(wide.begin(), wide.end()));
}

}  // namespace wexo::win32
