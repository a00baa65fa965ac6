// The run the fault tests repeat: the loader on one installer file, checked for what every run
// must show, with the text of its error box as the result.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "support/installer_fixture.h"

namespace wexo::test {

class FaultRunTest : public LoaderTest {
 protected:
  /// Runs the loader on installer, with inject applied right before the run. Returns the text of
  /// the one error box, or an empty text when the setup program was started; a run with both,
  /// neither or more than one box, or that leaves a heap block behind, fails the test.
  std::string RunOnce(
      const Bytes& installer, const std::function<void()>& inject = [] {}) {
    const host::OsDouble& os = Prepare(installer);
    const std::int64_t live = host::LiveAllocations();
    inject();
    Run();
    FreeMessageTable();
    EXPECT_EQ(host::LiveAllocations(), live) << "a heap block outlived the run";
    std::string text;
    std::size_t errorBoxes = 0;
    for (const auto& box : os.boxes) {
      if (box.style != (kMbOk | kMbIconHand)) continue;
      ++errorBoxes;
      text = box.text;
    }
    EXPECT_EQ(errorBoxes + os.launches.size(), 1u) << "one error box or one start";
    return text;
  }
};

}  // namespace wexo::test
