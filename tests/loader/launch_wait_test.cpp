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
    LaunchAndWait("C:\\TEMP\\QZV1.tmp", "/KT2 a 1 2 3 ");
    ASSERT_EQ(os.launches.size(), 1u);
    EXPECT_EQ(os.launches[0].commandLine, "C:\\TEMP\\QZV1.tmp /KT2 a 1 2 3 ");
    EXPECT_EQ(os.drains, rounds);
    EXPECT_EQ(os.waitsAfterEnd, 1);
  }
}

// The platform takes far longer command lines than the 255 characters of each part.
TEST_F(LaunchWaitTest, HandsTheCommandOnWhole) {
  const std::string exeName(200, 'e');
  const std::string params(255, 'p');
  LaunchAndWait(ShortText(exeName), ShortText(params));
  ASSERT_EQ(host::Os().launches.size(), 1u);
  EXPECT_EQ(host::Os().launches[0].commandLine, exeName + " " + params);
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
