// UTF-8 and UTF-16, for the texts of resources.
#pragma once

#include <string>
#include <string_view>

namespace wexo::pack {

/// Raises FormatError for text that is not well-formed UTF-8.
std::u16string Utf8ToUtf16(std::string_view text);
/// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

}  // namespace wexo::pack
