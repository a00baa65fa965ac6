// Conversion of texts between UTF-8 and the Windows code pages an installer's texts are stored in.
#pragma once

#include <string>
#include <string_view>

#include "platform/errors.h"

namespace wexo::cli {

inline constexpr unsigned kDefaultCodePage = 1252;
/// For messages: the code pages that may be chosen.
inline constexpr std::string_view kSupportedCodePagesText =
    "874, 1250 to 1258 (single-byte), 932, 936, 949 and 950 (multi-byte)";

/// True for the single-byte Windows code pages and 932, 936, 949, 950.
bool IsSupportedCodePage(unsigned codePage) noexcept;

/// A text that cannot be converted; the text names the character or byte and the code page.
class ConversionError : public Exception {
 public:
  using Exception::Exception;
};

/// The offset of the first byte that is not part of well-formed UTF-8, or npos.
std::size_t FindInvalidUtf8(std::string_view text) noexcept;
/// The text in the code page. Raises ConversionError for malformed UTF-8 and for a character the
/// code page has no place for.
std::string Utf8ToCodePage(std::string_view utf8, unsigned codePage);
/// The text in UTF-8. Raises ConversionError for a byte or sequence the code page does not define.
std::string CodePageToUtf8(std::string_view text, unsigned codePage);

/// For showing a text: the text in UTF-8, or, when it cannot be converted, its ASCII characters
/// with every other byte written as \xHH.
std::string CodePageToUtf8ForDisplay(std::string_view text, unsigned codePage);

}  // namespace wexo::cli
