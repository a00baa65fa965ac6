// UTF-8 and UTF-16 for the texts of resources: the platform's conversion, held to well-formed text.
#include "pack/utf16.h"

#include "pack/format_error.h"
#include "platform/wide_text.h"

namespace wexo::pack {

namespace {

bool IsHighSurrogate(char16_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char16_t unit) noexcept { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The platform's conversion lets lone surrogates through, since Windows names may hold them; a
// resource text is read by other programs, so it holds none.
std::u16string WithoutLoneSurrogates(std::u16string_view text) {
  std::u16string sound(text);
  for (std::size_t i = 0; i < sound.size(); ++i) {
    if (IsHighSurrogate(sound[i]) && i + 1 < sound.size() && IsLowSurrogate(sound[i + 1])) {
      ++i;
    } else if (IsHighSurrogate(sound[i]) || IsLowSurrogate(sound[i])) {
      sound[i] = u'\uFFFD';
    }
  }
  return sound;
}

}  // namespace

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string wide = WideFromUtf8(text);
  // Whatever the conversion had to replace or let through does not come back as it went in.
  if (WithoutLoneSurrogates(wide) != wide || Utf8FromWide(wide) != text) {
    throw FormatError("the text is not UTF-8");
  }
  return wide;
}

std::string Utf16ToUtf8(std::u16string_view text) { return Utf8FromWide(WithoutLoneSurrogates(text)); }

}  // namespace wexo::pack
