// Tests of message formatting into bounded texts and of errors raised with a message text.
#include "messages/message_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "messages/messages_fixture.h"
#include "platform/errors.h"
#include "support/expect_raises.h"

namespace wexo {
namespace {

TEST(MessageFormatTest, FillsPatternsWithinTheRoomGiven) {
  const struct {
    const char* pattern;  // null: absent
    std::vector<ShortText> args;
    std::uint16_t maxLength;
    std::string expected;
  } kCases[] = {
      {"Install %1 now?", {"Wexo"}, 255, "Install Wexo now?"},
      {"%1 and %2, %1", {"a", "b"}, 255, "a and b, a"},
      {"100%", {}, 255, "100%"},
      {"a%%b", {}, 255, "a%b"},
      {"%%1", {"X"}, 255, "%1"},
      {"%0 %2 %a % %", {"X"}, 255, "%0 %2 %a % %"},
      {"%1", {}, 255, "%1"},
      {"%9", {"1", "2", "3", "4", "5", "6", "7", "8", "nine"}, 255, "nine"},
      // The cut falls wherever the room ends: in literal text, before a marker, in an argument.
      {"ab%1", {"xyz"}, 3, "abx"},
      {"abc%1", {"xyz"}, 3, "abc"},
      {"%1%2", {"ab", "cd"}, 3, "abc"},
      {"%%", {}, 1, "%"},
      {"abcdef", {}, 4, "abcd"},
      {"abc", {}, 0, ""},
      {nullptr, {"X"}, 255, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.pattern == nullptr ? "(absent)" : c.pattern);
    char destination[300];
    std::memset(destination, 0x7F, sizeof destination);
    FormatMessageText(destination, c.maxLength, c.pattern, c.args);
    EXPECT_EQ(std::string(destination), c.expected);
    // Nothing is written behind the room and its NUL.
    for (std::size_t i = c.maxLength + 1u; i < sizeof destination; ++i) ASSERT_EQ(destination[i], 0x7F) << i;
  }
}

TEST(MessageFormatTest, ShortTextFormsTakeTheirPatternsFromTheTable) {
  test::TempDir dir;
  pack::MessageTexts texts = test::SampleTexts();
  texts[MsgIdPromptText] = "This will install %1. Do you wish to continue?";
  texts[MsgIdTempFileFailed] = std::string(300, 'T') + " %1";
  texts[MsgIdLaunchFailed] = "Could not start %1";
  test::LoadTexts(dir, texts);

  EXPECT_EQ(FormatMessageId1(MsgIdPromptText, "My App").Str(),
            "This will install My App. Do you wish to continue?");
  EXPECT_EQ(FormatMessageId(MsgIdTempFileFailed, {}).Str(), std::string(255, 'T'));
  EXPECT_EQ(FormatMessagePattern(texts[MsgIdTempFileFailed].c_str(), {}).Str(), std::string(255, 'T'));
  test::ExpectRaises<Exception>([] { RaiseMessage(MsgIdLaunchFailed); }, "Could not start %1");
  test::ExpectRaises<Exception>([] { RaiseMessage(MsgIdTempFileFailed); }, std::string(255, 'T'));

  FreeMessageTable();
  EXPECT_TRUE(FormatMessageId1(MsgIdPromptText, "My App").Empty());
  // No caller raises a message before the table is loaded; should one do so, it still raises.
  test::ExpectRaises<Exception>([] { RaiseMessage(MsgIdLaunchFailed); }, "");
}

}  // namespace
}  // namespace wexo
