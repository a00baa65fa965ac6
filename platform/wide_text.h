// Texts at the boundary to Windows: the loader's byte strings are UTF-8, Windows speaks UTF-16.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wexo {

/// UTF-16 from UTF-8. A surrogate written as three bytes (as Utf8FromWide writes a lone one) comes
/// back as that surrogate, so every name Windows gave out returns unchanged; a byte that starts no
/// sound sequence becomes U+FFFD.
std::u16string WideFromUtf8(std::string_view utf8);
/// UTF-8 from UTF-16. A surrogate without its partner, which Windows allows in file names and
/// command lines, is written as three bytes instead of being lost.
std::string Utf8FromWide(std::u16string_view wide);
/// The number of UTF-16 units WideFromUtf8 gives for utf8, without building them.
std::size_t WideLength(std::string_view utf8) noexcept;

}  // namespace wexo
