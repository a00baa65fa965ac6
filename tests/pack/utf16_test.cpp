// Tests of the resource texts' UTF-8 and UTF-16: well-formed text only, in both directions.
#include "pack/utf16.h"

#include <gtest/gtest.h>

#include "pack/format_error.h"
#include "support/expect_raises.h"

namespace wexo {
namespace {

TEST(Utf16Test, WellFormedTextRoundTripsAndEveryMalformedFormIsRefused) {
  const std::pair<const char*, std::u16string> kSound[] = {
      {"", u""}, {"A\xC2\xA9", u"A\u00A9"}, {"\xE2\x82\xAC", u"\u20AC"}, {"\xF0\x9F\xA6\x93", u"\U0001F993"}};
  for (const auto& [utf8, wide] : kSound) {
    SCOPED_TRACE(utf8);
    EXPECT_EQ(pack::Utf8ToUtf16(utf8), wide);
    EXPECT_EQ(pack::Utf16ToUtf8(wide), utf8);
  }
  const char* kMalformed[] = {"\xFF", "\xC0\xAF", "\xE2\x82", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\x80"};
  for (const char* utf8 : kMalformed) {
    SCOPED_TRACE(testing::PrintToString(std::string(utf8)));
    test::ExpectRaises<pack::FormatError>([&] { pack::Utf8ToUtf16(utf8); }, "the text is not UTF-8");
  }
  // A lone surrogate read from a resource is shown as the replacement character.
  EXPECT_EQ(pack::Utf16ToUtf8(std::u16string{u'x', char16_t{0xD800}}), "x\xEF\xBF\xBD");
}

}  // namespace
}  // namespace wexo
