// The Win32 backend's side of the text boundary: the loader's UTF-8 to the W calls' UTF-16 and back.
#pragma once

#include <string>
#include <string_view>

#include "platform/wide_text.h"

namespace wexo::win32 {

inline std::wstring Wide(std::string_view utf8) {
  const std::u16string wide = WideFromUtf8(utf8);
  return std::wstring(wide.begin(), wide.end());
}

/// A full path for the file calls, in the form that lifts the MAX_PATH limit when it is that long.
inline std::wstring FilePath(std::wstring path) {
  if (path.size() < 248 || path.starts_with(L"\\\\?\\")) return path;
  if (path.size() > 2 && path[1] == L':' && path[2] == L'\\') return L"\\\\?\\" + path;
  if (path.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + path.substr(2);
  return path;
}

inline std::wstring FilePath(std::string_view utf8) { return FilePath(Wide(utf8)); }

inline std::string Utf8(std::wstring_view wide) {
  return Utf8FromWide(std::u16string(wide.begin(), wide.end()));
}

}  // namespace wexo::win32
