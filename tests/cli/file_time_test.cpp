// A manifest's WriteTime, a Windows FILETIME, against the times the tool shows and sets: every
// value converts without a signed overflow (a time of 0 once overflowed), down to the second, with
// the nanoseconds kept, and a time of this host's clock comes back as the FILETIME it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "cli/files_command.h"
#include "format/wexo_manifest.h"

namespace wexo::test {
namespace {

TEST(FileTime, EveryFileTimeConvertsToSecondsSince1970AndToText) {
  const struct {
    std::uint64_t ticks;
    std::int64_t seconds;
    std::uint32_t nanoseconds;
    const char* text;
  } kCases[] = {
      {0, -11644473600, 0, "1601-01-01 00:00:00"},
      {1, -11644473600, 100, "1601-01-01 00:00:00"},
      {WEXO_FILETIME_UNIX_EPOCH - 1, -1, 999999900, "1969-12-31 23:59:59"},
      {WEXO_FILETIME_UNIX_EPOCH, 0, 0, "1970-01-01 00:00:00"},
      {WEXO_FILETIME_UNIX_EPOCH + 1, 0, 100, "1970-01-01 00:00:00"},
      {134117966450000000, 1767323045, 0, "2026-01-02 03:04:05"},
      {WEXO_WRITE_TIME_MAX, 910692730085, 477580700, "30828-09-14 02:48:05"},
      {std::numeric_limits<std::uint64_t>::max(), 1833029933770, 955161500, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.ticks);
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    wexo_write_time_to_unix(c.ticks, &seconds, &nanoseconds);
    EXPECT_EQ(seconds, c.seconds);
    EXPECT_EQ(nanoseconds, c.nanoseconds);
    if (c.text != nullptr) {
      EXPECT_EQ(cli::FileTimeText(c.ticks), c.text);
    }
  }
}

TEST(FileTime, ATimeSince1970BecomesTheFileTimeAManifestKeepsClampedToItsRange) {
  const struct {
    std::int64_t seconds;
    std::uint32_t nanoseconds;
    std::uint64_t ticks;
  } kCases[] = {
      {std::numeric_limits<std::int64_t>::min(), 0, WEXO_WRITE_TIME_MIN},
      {-11644473601, 999999999, WEXO_WRITE_TIME_MIN},
      {-11644473600, 0, WEXO_WRITE_TIME_MIN},  // 0 is no time
      {-11644473600, 100, 1},
      {0, 0, WEXO_FILETIME_UNIX_EPOCH},
      {0, 99, WEXO_FILETIME_UNIX_EPOCH},  // below one step of 100 ns
      {1767323045, 0, 134117966450000000},
      {910692730085, 477580700, WEXO_WRITE_TIME_MAX},
      {910692730086, 0, WEXO_WRITE_TIME_MAX},
      {std::numeric_limits<std::int64_t>::max(), 999999999, WEXO_WRITE_TIME_MAX},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(wexo_write_time_from_unix(c.seconds, c.nanoseconds), c.ticks);
  }
  for (const std::uint64_t ticks :
       {std::uint64_t{WEXO_WRITE_TIME_MIN}, std::uint64_t{WEXO_FILETIME_UNIX_EPOCH - 7},
        std::uint64_t{134117966451234567}, std::uint64_t{WEXO_WRITE_TIME_MAX}}) {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
    wexo_write_time_to_unix(ticks, &seconds, &nanoseconds);
    EXPECT_EQ(wexo_write_time_from_unix(seconds, nanoseconds), ticks) << ticks;
  }
}

}  // namespace
}  // namespace wexo::test
