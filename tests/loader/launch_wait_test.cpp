// Tests of starting the setup program and waiting for it while the event queue is served.
#include "loader/launch_wait.h"

#include <gtest/gtest.h>

#include <string>

#include "messages/messages_file.h"
#include "pack/block_writer.h"
#include "platform/errors.h"
#include "support/expect_raises.h"
#include "support/installer_fixture.h"

namespace wexo {
namespace {

class LaunchWaitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::Os().Reset();
    const std::string path = dir_.Write(
        "messages.bin",
        pack::WriteChunkedBlock(pack::WriteMessagesFile(test::LoaderMessages()), pack::BlockKind::kStored));
    LoadMessageTable(ShortText(path), 0);
  }
  void TearDown() override {
    FreeMessageTable();
    host::Os().Reset();
  }

 private:
  test::TempDir dir_;
};

TEST_F(LaunchWaitTest, ServesTheQueueUntilTheProgramHasEnded) {
  for (const int rounds : {0, 1, 5}) {
    SCOPED_TRACE(rounds);
    auto& os = host::Os();
    os.Reset();
    os.inputRoundsBeforeEnd = rounds;
    os.exitCode = 3010;
    EXPECT_EQ(LaunchAndWait("C:\\TEMP\\QZV1.tmp", "/KT2 a 1 2 3 "), 3010u);
    ASSERT_EQ(os.launches.size(), 1u);
    EXPECT_EQ(os.launches[0].commandLine, "\"C:\\TEMP\\QZV1.tmp\" /KT2 a 1 2 3 ");
    EXPECT_EQ(os.drains, rounds);
    EXPECT_EQ(os.waitsAfterEnd, 1);
  }
}

// The command goes on whole up to the platform's limit of 32,767 UTF-16 units with the NUL; one
// unit more and nothing is started. A character outside the BMP counts as two units.
TEST_F(LaunchWaitTest, HandsTheCommandOnWholeOrNotAtAll) {
  const std::string exeName(300, 'e');
  const std::size_t room = kMaxCommandLineUnits - 1 - (exeName.size() + 3);  // the quotes and the blank
  const std::string astral = "\xF0\x9F\x98\x80";                             // U+1F600, a surrogate pair
  const struct {
    const char* name;
    std::string params;
    bool started;
  } kCases[] = {
      {"at the limit", std::string(room, 'p'), true},
      {"one past it", std::string(room + 1, 'p'), false},
      {"a pair at the limit", std::string(room - 2, 'p') + astral, true},
      {"a pair one past it", std::string(room - 1, 'p') + astral, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    host::Os().Reset();
    if (c.started) {
      LaunchAndWait(exeName, c.params);
      ASSERT_EQ(host::Os().launches.size(), 1u);
      EXPECT_EQ(host::Os().launches[0].commandLine, "\"" + exeName + "\" " + c.params);
    } else {
      test::ExpectRaises<Exception>([&] { LaunchAndWait(exeName, c.params); }, test::text::kLaunchFailed);
      EXPECT_TRUE(host::Os().launches.empty());
    }
  }
}

TEST_F(LaunchWaitTest, FailedStartRaisesMessage87AndDoesNotWait) {
  auto& os = host::Os();
  os.failStart = true;
  test::ExpectRaises<Exception>([] { LaunchAndWait("missing.tmp", ""); }, test::text::kLaunchFailed);
  EXPECT_EQ(os.waitsAfterEnd, 0);
  EXPECT_EQ(os.drains, 0);
}

}  // namespace
}  // namespace wexo
