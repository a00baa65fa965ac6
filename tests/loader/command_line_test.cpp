// Tests of the command line: the tail, its parameters by the quoting rules, and the switch test.
#include "loader/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/os_double.h"

namespace wexo {
namespace {

class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override { host::Os().Reset(); }
  void TearDown() override { host::Os().Reset(); }
};

TEST_F(CommandLineTest, TailsSplitIntoParameters) {
  const std::string longRun(300, 'x');
  const struct {
    std::string raw;
    std::vector<std::string> params;
    bool switchSp;                                   // HasSwitch("SP-")
    std::optional<std::string> tail = std::nullopt;  // CommandTail(), when not the raw tail itself
  } kCases[] = {
      {"", {}, false},
      {" \t \t", {}, false, ""},
      {"\t  a  b ", {"a", "b"}, false, "a  b "},
      // Only blanks and tabs separate; other control characters are part of a parameter.
      {"\r\na\001b\037c", {"\r\na\001b\037c"}, false},
      {"/SP-\r", {"/SP-\r"}, false},
      {"\v/SP-", {"\v/SP-"}, false},
      {"a \"b  c\" d", {"a", "b  c", "d"}, false},
      {"a \"\" b", {"a", "", "b"}, false},  // an empty parameter counts
      {"a\"\"b", {"ab"}, false},
      {"\"\"\"\"a", {"\"a"}, false},  // every third mark of a run is literal
      {"ab\"c d\"ef g", {"abc def", "g"}, false},
      {"a \"b c  d", {"a", "b c  d"}, false},
      {"\"a b\"\"c d\"", {"a b\"c", "d"}, false},
      {"a \"", {"a", ""}, false},
      {"\"", {""}, false},
      {"\xE9t\xE9 \xFF", {"\xE9t\xE9", "\xFF"}, false},
      // Backslashes: literal, except before a quotation mark, where pairs halve and an odd one
      // makes the mark literal.
      {R"(a\\b)", {R"(a\\b)"}, false},
      {R"(a\\"b c")", {R"(a\b c)"}, false},
      {R"(a\\\"b c)", {R"(a\"b)", "c"}, false},
      {R"(a\\\\"b c")", {R"(a\\b c)"}, false},
      {R"("\" /SP-)", {R"(" /SP-)"}, false},
      {R"("C:\dir\" /SP-)", {R"(C:\dir" /SP-)"}, false},
      {R"("C:\dir\\" /SP-)", {R"(C:\dir\)", "/SP-"}, true},
      {R"(C:\Program Files\" /SP-)", {R"(C:\Program)", R"(Files")", "/SP-"}, true},
      {"/SP-", {"/SP-"}, true},
      {"x /sp- y", {"x", "/sp-", "y"}, true},
      {"/sP-", {"/sP-"}, true},
      {"\"/SP-\"", {"/SP-"}, true},
      {"/S\"P\"-", {"/SP-"}, true},
      {"-SP- /SP /SP-x", {"-SP-", "/SP", "/SP-x"}, false},
      {"/ SP-", {"/", "SP-"}, false},
      // The tail is taken whole; only QuotedParam, which serves display, cuts to 255.
      {longRun, {longRun}, false, longRun},
      {"  " + longRun + " /SP-", {longRun, "/SP-"}, true, longRun + " /SP-"},
      // UTF-8 of characters that merely look like quotation marks, slashes or blanks (U+FF02,
      // U+02BA, U+FF0F, U+FF3C, U+3000) splits nothing and joins nothing.
      {"\"/DIR=C:\\a\xEF\xBC\x82 /EVIL \xEF\xBC\x82z\"",
       {"/DIR=C:\\a\xEF\xBC\x82 /EVIL \xEF\xBC\x82z"},
       false},
      {"a\xE3\x80\x80/SP-", {"a\xE3\x80\x80/SP-"}, false},
      {"\xCA\xBA/SP-\xCA\xBA \xEF\xBC\x8FSP- \xEF\xBC\xBC\"",
       {"\xCA\xBA/SP-\xCA\xBA", "\xEF\xBC\x8FSP-", "\xEF\xBC\xBC"},
       false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("tail [" + c.raw + "]");
    host::Os().commandTail = c.raw;
    EXPECT_EQ(CommandTail(), c.tail.value_or(c.raw));
    ASSERT_EQ(QuotedParamCount(), static_cast<std::int16_t>(c.params.size()));
    EXPECT_EQ(SplitParameters(CommandTail()), c.params);
    for (std::size_t i = 0; i < c.params.size(); ++i) {
      EXPECT_EQ(QuotedParam(static_cast<std::int16_t>(i + 1)).Str(), c.params[i].substr(0, 255));
    }
    EXPECT_TRUE(QuotedParam(static_cast<std::int16_t>(c.params.size() + 1)).Empty());
    EXPECT_TRUE(QuotedParam(-1).Empty());
    EXPECT_EQ(HasSwitch("SP-"), c.switchSp);
  }
}

TEST_F(CommandLineTest, SwitchFoldsOnlyAsciiLetters) {
  host::Os().commandTail = "/\xE9t\xE9 /ab";
  EXPECT_TRUE(HasSwitch("\xE9T\xE9"));
  EXPECT_FALSE(HasSwitch("\xC9T\xC9"));
  EXPECT_TRUE(HasSwitch("AB"));
}

TEST_F(CommandLineTest, ParameterZeroIsTheOwnPath) {
  host::Os().ownPath = "/opt/setup files/My Setup.exe";
  host::Os().commandTail = "first second";
  EXPECT_EQ(QuotedParam(0).Str(), "/opt/setup files/My Setup.exe");
  EXPECT_EQ(QuotedParamCount(), 2);
}

}  // namespace
}  // namespace wexo
