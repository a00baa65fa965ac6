// Tests of the message table: empty until loaded, emptied by its release, released at program end.
#include "messages/message_table.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "messages/messages_fixture.h"
#include "platform/host/fault_injection.h"
#include "platform/host/os_double.h"

namespace wexo {
namespace {

TEST(MessageTableTest, EmptyUntilLoadedAndAgainAfterEachRelease) {
  test::TempDir dir;
  FreeMessageTable();
  EXPECT_TRUE(test::TableIsEmpty());
  const std::int64_t live = host::LiveAllocations();

  test::LoadTexts(dir, test::SampleTexts());
  EXPECT_STREQ(MessageText(MsgIdFilesDamaged), "Text 111+++");
  EXPECT_EQ(host::LiveAllocations(), live + 1);  // one buffer holds every text
  // An id past the table is answered as absent rather than read past the entries.
  EXPECT_EQ(MessageText(MessageCount), nullptr);

  FreeMessageTable();
  EXPECT_TRUE(test::TableIsEmpty());
  EXPECT_EQ(host::LiveAllocations(), live);
  FreeMessageTable();
  EXPECT_TRUE(test::TableIsEmpty());
  EXPECT_EQ(host::LiveAllocations(), live);
}

TEST(MessageTableTest, ASecondLoadReleasesTheFirstBuffer) {
  test::TempDir dir;
  FreeMessageTable();
  const std::int64_t live = host::LiveAllocations();
  test::LoadTexts(dir, test::SampleTexts());
  pack::MessageTexts other = test::SampleTexts();
  other[MsgIdErrorCaption] = "Second";
  test::LoadTexts(dir, other);
  EXPECT_STREQ(MessageText(MsgIdErrorCaption), "Second");
  EXPECT_EQ(host::LiveAllocations(), live + 1);
  FreeMessageTable();
}

TEST(MessageTableTest, ReleaseIsRegisteredForProgramEnd) {
  host::Os().Reset();
  RegisterMessageTableRelease();
  EXPECT_EQ(host::Os().atExitRegistrations, 1);
}

// Runs in a child process that loads the table and ends; a routine registered before the release
// runs after it and reports, as the exit code, whether the table was empty by then.
TEST(MessageTableDeathTest, ProgramEndEmptiesTheTable) {
  test::TempDir dir;
  EXPECT_EXIT(
      {
        std::atexit([] { std::_Exit(test::TableIsEmpty() ? 0 : 1); });
        RegisterMessageTableRelease();
        test::LoadTexts(dir, test::SampleTexts());
        std::exit(test::TableIsEmpty() ? 2 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace wexo
