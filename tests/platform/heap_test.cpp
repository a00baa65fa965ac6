// Tests of the host heap and its test hook, which the out-of-memory tests of every subsystem lean on.
#include "platform/heap.h"

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/host/fault_injection.h"
#include "support/expect_raises.h"

namespace wexo {
namespace {

TEST(Heap, RefusesExactlyTheChosenAllocation) {
  const std::int64_t live = host::LiveAllocations();
  host::RefuseAllocation(3);
  void* first = HeapAllocate(16);
  void* second = HeapAllocate(16);
  EXPECT_NE(first, nullptr);
  EXPECT_NE(second, nullptr);
  test::ExpectRaises<EOutOfMemory>([] { HeapAllocateOrRaise(16); }, "Out of memory");
  void* fourth = HeapAllocate(16);
  EXPECT_NE(fourth, nullptr);
  EXPECT_EQ(host::LiveAllocations(), live + 3);
  for (void* block : {first, second, fourth}) HeapRelease(block);
  HeapRelease(nullptr);
  EXPECT_EQ(host::LiveAllocations(), live);
}

TEST(Heap, RequestsBeyondWhatTheLoaderCouldGetAreRefused) {
  EXPECT_EQ(HeapAllocate(std::uint64_t{1} << 32), nullptr);
  test::ExpectRaises<EOutOfMemory>([] { HeapBytes(std::uint64_t{65535} * 65535); }, "Out of memory");
}

TEST(Heap, HelpersReleaseOnScopeExit) {
  const std::int64_t live = host::LiveAllocations();
  {
    const auto bytes = HeapBytes(0);  // still a block of its own
    EXPECT_NE(bytes.get(), nullptr);
    const auto value = HeapNew<std::uint64_t>();
    EXPECT_EQ(*value, 0u);
    EXPECT_EQ(host::LiveAllocations(), live + 2);
  }
  EXPECT_EQ(host::LiveAllocations(), live);
}

}  // namespace
}  // namespace wexo
