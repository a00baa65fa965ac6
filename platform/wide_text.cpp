// UTF-8 and UTF-16 conversion that keeps lone surrogates, so that no name is changed on its way.
#include "platform/wide_text.h"

#include <cstdint>

namespace wexo {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes the sequence at text[i], advancing i; lone surrogates pass, overlong forms do not.
char32_t NextCodePoint(std::string_view text, std::size_t& i) noexcept {
  const auto lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  std::size_t extra = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  // C0 and C1 could only start overlong forms, and F5 upwards only values past U+10FFFF, so they
  // are refused as leads, like stray continuation bytes.
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, value = lead & 0x07, minimum = 0x10000;
  } else {
    return kReplacement;
  }
  // From here on a failure leaves i just past the lead, so the bytes after it are decoded afresh:
  // E2 82 41 gives U+FFFD twice, then "A".
  if (text.size() - i < extra) return kReplacement;
  for (std::size_t k = 0; k < extra; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return kReplacement;
    value = value << 6 | (next & 0x3F);
  }
  // E0 80 80 decodes to 0, below its minimum of 0x800, and is refused; ED A0 80 gives 0xD800 and
  // passes, as surrogates are not tested for.
  if (value < minimum || value > 0x10FFFF) return kReplacement;
  i += extra;
  return value;
}

// Shared by the conversion and the count, so that WideLength cannot disagree with WideFromUtf8.
template <typename Sink>
void ForEachUnit(std::string_view utf8, Sink sink) {
  for (std::size_t i = 0; i < utf8.size();) {
    const char32_t c = NextCodePoint(utf8, i);
    // U+1F600 leaves 0xF600 after the subtraction: the upper bits give 0xD83D, the lower ten
    // 0xDE00.
    if (c >= 0x10000) {
      sink(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      sink(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      sink(static_cast<char16_t>(c));
    }
  }
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::u16string WideFromUtf8(std::string_view utf8) {
  std::u16string wide;
  // Enough for any input: no sequence gives more units than it has bytes.
  wide.reserve(utf8.size());
  ForEachUnit(utf8, [&wide](char16_t unit) { wide += unit; });
  return wide;
}

std::size_t WideLength(std::string_view utf8) noexcept {
  std::size_t count = 0;
  ForEachUnit(utf8, [&count](char16_t) noexcept { ++count; });
  return count;
}

std::string Utf8FromWide(std::u16string_view wide) {
  std::string utf8;
  utf8.reserve(wide.size());
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const char16_t unit = wide[i];
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    // The bound is tested first, so a high surrogate at the end of the text falls to the lone
    // case; D83D DE00 joins to U+1F600.
    if (high && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      AppendUtf8(utf8, 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (wide[i + 1] - 0xDC00));
      ++i;
    } else {
      AppendUtf8(utf8, unit);
    }
  }
  return utf8;
}

}  // namespace wexo
