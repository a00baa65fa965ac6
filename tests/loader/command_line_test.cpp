// Tests of the command line: the tail, its parameters by the quoting rules, and the switch test.
#include "loader/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/host/os_double.h"

namespace wexo {
namespace {

std::vector<std::string> SplitWithNextParam(const char* text) {
  std::vector<std::string> parameters;
  ShortText parameter;
  for (const char* position = NextParam(text, parameter); !parameter.Empty();
       position = NextParam(position, parameter)) {
    parameters.push_back(parameter.Str());
  }
  return parameters;
}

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
      // Only tabs and spaces are dropped from the tail; other control characters split it.
      {"\r\na\001b\037c", {"a", "b", "c"}, false},
      {"a \"b  c\" d", {"a", "b  c", "d"}, false},
      {"a \"\" b", {"a", "b"}, false},
      {"\"\"\"\"a", {"a"}, false},
      {"a\"\"b", {"ab"}, false},
      {"ab\"c d\"ef g", {"abc def", "g"}, false},
      {"a \"b c  d", {"a", "b c  d"}, false},
      {"\"a b\"\"c d\"", {"a bc d"}, false},
      {"a \"", {"a"}, false},
      {"\"", {}, false},
      {"\xE9t\xE9 \xFF", {"\xE9t\xE9", "\xFF"}, false},
      {"/SP-", {"/SP-"}, true},
      {"x /sp- y", {"x", "/sp-", "y"}, true},
      {"/sP-", {"/sP-"}, true},
      {"\"/SP-\"", {"/SP-"}, true},
      {"/S\"P\"-", {"/SP-"}, true},
      {"-SP- /SP /SP-x", {"-SP-", "/SP", "/SP-x"}, false},
      {"/ SP-", {"/", "SP-"}, false},
      // The tail is taken whole; only a parameter, which serves the switch test, is cut to 255.
      {longRun, {longRun.substr(0, 255)}, false, longRun},
      {"  " + longRun + " /SP-", {longRun.substr(0, 255), "/SP-"}, true, longRun + " /SP-"},
      // UTF-8 of characters that merely look like quotation marks or blanks (U+FF02, U+3000)
      // splits nothing and joins nothing.
      {"\"/DIR=C:\\a\xEF\xBC\x82 /EVIL \xEF\xBC\x82z\"", {"/DIR=C:\\a\xEF\xBC\x82 /EVIL \xEF\xBC\x82z"}, false},
      {"a\xE3\x80\x80/SP-", {"a\xE3\x80\x80/SP-"}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE("tail [" + c.raw + "]");
    host::Os().commandTail = c.raw;
    EXPECT_EQ(CommandTail(), c.tail.value_or(c.raw));
    ASSERT_EQ(QuotedParamCount(), static_cast<std::int16_t>(c.params.size()));
    for (std::size_t i = 0; i < c.params.size(); ++i) {
      EXPECT_EQ(QuotedParam(static_cast<std::int16_t>(i + 1)).Str(), c.params[i]);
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

// Longer texts than the loader itself passes: the working buffer of 4096 characters is never
// overrun (the sanitizer build would catch a store past it), and a parameter is cut to 255.
TEST_F(CommandLineTest, LongTextsStayInsideTheWorkingBuffer) {
  const std::string plain(5000, 'a');
  const std::string full(4096, 'b');
  std::string spaced;
  for (int i = 0; i < 2500; ++i) spaced += "c ";
  const struct {
    std::string text;
    std::size_t firstEnd;  // where the first call stops
    std::vector<std::string> params;
  } kCases[] = {
      // An unquoted parameter ends once the buffer is full; the rest starts the next one.
      {plain, 4096, {std::string(255, 'a'), std::string(255, 'a')}},
      {full + "\"d e\"", 4096, {std::string(255, 'b'), "d e"}},
      // A quoted run is consumed to its end, so its blanks never split it.
      {"\"" + spaced + "\" z", spaced.size() + 2, {spaced.substr(0, 255), "z"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text.substr(0, 16));
    ShortText first;
    EXPECT_EQ(NextParam(c.text.c_str(), first) - c.text.c_str(), static_cast<std::ptrdiff_t>(c.firstEnd));
    EXPECT_EQ(SplitWithNextParam(c.text.c_str()), c.params);
  }
}

}  // namespace
}  // namespace wexo
