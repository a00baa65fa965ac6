// Tests of the UTF-8 and UTF-16 conversion at the Windows boundary: every UTF-16 text, lone
// surrogates included, comes back unchanged, so no name or parameter is altered on its way; bytes
// that start no sound sequence never pass as a character they are not.
#include "platform/wide_text.h"

#include <gtest/gtest.h>

#include <string>

namespace wexo {
namespace {

TEST(WideTextTest, ConversionBothWays) {
  const struct {
    const char* name;
    std::u16string wide;
    std::string utf8;
    bool roundTrip;  // false: utf8 is unsound and only decodes to wide
  } kCases[] = {
      {"empty", u"", "", true},
      {"ASCII", u"C:\\Setup.exe /SP-", "C:\\Setup.exe /SP-", true},
      {"Latin with a letter outside 1252", u"Setup-\u010D.exe", "Setup-\xC4\x8D.exe", true},
      {"Cyrillic", u"\u0423\u0441\u0442", "\xD0\xA3\xD1\x81\xD1\x82", true},
      {"CJK", u"\u5B89\u88C5", "\xE5\xAE\x89\xE8\xA3\x85", true},
      {"fullwidth quotation mark", u"a\uFF02b",
       "a\xEF\xBC\x82"
       "b",
       true},
      {"a pair outside the BMP", u"\U0001F600", "\xF0\x9F\x98\x80", true},
      {"a lone high surrogate", std::u16string{u'a', char16_t(0xD83D), u'b'},
       "a\xED\xA0\xBD"
       "b",
       true},
      {"a lone low surrogate at the end", std::u16string{u'a', char16_t(0xDE00)}, "a\xED\xB8\x80", true},
      {"a pair in the wrong order", std::u16string{char16_t(0xDE00), char16_t(0xD83D)},
       "\xED\xB8\x80\xED\xA0\xBD", true},
      {"a stray continuation byte",
       u"a\uFFFD"
       "b",
       "a\x80"
       "b",
       false},
      {"an overlong slash", u"\uFFFD\uFFFD", "\xC0\xAF", false},
      {"an overlong three-byte form", u"\uFFFD\uFFFD\uFFFD", "\xE0\x80\xAF", false},
      {"a sequence cut at the end", u"a\uFFFD\uFFFD", "a\xE5\xAE", false},
      {"past U+10FFFF", u"\uFFFD\uFFFD\uFFFD\uFFFD", "\xF4\x90\x80\x80", false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WideFromUtf8(c.utf8), c.wide);
    EXPECT_EQ(WideLength(c.utf8), c.wide.size());
    if (c.roundTrip) {
      EXPECT_EQ(Utf8FromWide(c.wide), c.utf8);
    }
  }
}

}  // namespace
}  // namespace wexo
