// Tests of the zlib binding: result rules, stream preparation, and the heap callbacks.
#include "storage/zlib_binding.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/host/fault_injection.h"
#include "storage/zlib_errors.h"
#include "storage_fixtures.h"
#include "support/expect_raises.h"

namespace wexo {
namespace {

using test::ExpectRaises;

// Checks how the zlib binding turns zlib results into errors and how it feeds zlib from the
// program's heap. A memory error becomes EOutOfMemory, while other refusals to start or end an
// inflate become EZlibInternalError with the code in the text. The stream tests follow the order
// the binding needs: InitZStream installs the callbacks, StartInflate allocates through them and
// EndInflate gives the memory back. Leaks show as a difference from the host::LiveAllocations()
// count taken when a test begins.
TEST(CheckZResult, OnlyMemErrorRaises) {
  ExpectRaises<EOutOfMemory>([] { CheckZResult(Z_MEM_ERROR); }, "Out of memory");
  for (const int code : {Z_BUF_ERROR, Z_DATA_ERROR, Z_OK, Z_STREAM_END, Z_NEED_DICT}) {
    EXPECT_EQ(CheckZResult(code), code);
  }
}

TEST(ZlibErrors, KindsAndTexts) {
  const struct {
    int code;
    const char* text;
  } kTexts[] = {{-5, "zlib: Internal error. Code -5"},
                {-6, "zlib: Internal error. Code -6"},
                {2, "zlib: Internal error. Code 2"}};
  for (const auto& t : kTexts) EXPECT_STREQ(EZlibInternalError(t.code).what(), t.text);
  EXPECT_STREQ(EZlibDataError().what(), "zlib: Compressed data is corrupted");

  // The loader's translating scopes select the data kind only; the internal kind must pass them.
  auto translated = [](auto raise) {
    // An error the inner handler does not match travels on to the outer one, so the returned text
    // tells which handler took it.
    try {
      try {
        raise();
      } catch (const EZlibDataError&) {
        return std::string("damaged");
      }
    } catch (const EZlibError& e) {
      return std::string("passed: ") + e.what();
    }
    return std::string("nothing");
  };
  EXPECT_EQ(translated([] { throw EZlibDataError(); }), "damaged");
  EXPECT_EQ(translated([] { throw EZlibInternalError(-2); }), "passed: zlib: Internal error. Code -2");
}

TEST(InitZStream, ZeroesTheRecordAndInstallsTheCallbacks) {
  z_stream s;
  // The nonzero fill exposes any field that InitZStream leaves untouched.
  std::memset(&s, 0xAB, sizeof s);
  InitZStream(s);
  EXPECT_EQ(s.zalloc, &ZAlloc);
  EXPECT_EQ(s.zfree, &ZFree);
  // With the two callbacks cleared, the rest of the record can be compared with zeros in one step.
  s.zalloc = nullptr;
  s.zfree = nullptr;
  const z_stream zero{};
  EXPECT_EQ(std::memcmp(&s, &zero, sizeof s), 0);
}

TEST(ZAlloc, AsksTheHeapForTheWholeProduct) {
  const std::int64_t live = host::LiveAllocations();
  // 300 × 300 is 90000, which a 16-bit product would cut to 24464.
  const struct { uInt items, size; } kGranted[] = {{1, 32768}, {300, 300}};
  for (const auto& r : kGranted) {
    void* block = ZAlloc(nullptr, r.items, r.size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(host::LiveAllocations(), live + 1);
    // Writing every byte shows (under AddressSanitizer) that nothing was cut short.
    std::memset(block, 0x5A, std::size_t{r.items} * r.size);
    ZFree(nullptr, block);
    EXPECT_EQ(host::LiveAllocations(), live);
  }
  // 65535 × 65535 needs 32 bits, 65536 × 65536 wraps to 0 in them: both are more than the heap gives.
  EXPECT_EQ(ZAlloc(nullptr, 65535, 65535), nullptr);
  EXPECT_EQ(ZAlloc(nullptr, 65536, 65536), nullptr);
  host::RefuseAllocation(1);
  EXPECT_EQ(ZAlloc(nullptr, 1, 16), nullptr);
  ZFree(nullptr, nullptr);
  EXPECT_EQ(host::LiveAllocations(), live);
}

TEST(StartInflate, StartsAndEndsThroughTheHeap) {
  const std::int64_t live = host::LiveAllocations();
  z_stream s;
  InitZStream(s);
  StartInflate(s);
  // The number of blocks is zlib's own choice, so only growth is checked.
  EXPECT_GT(host::LiveAllocations(), live);
  EndInflate(s);
  EXPECT_EQ(host::LiveAllocations(), live);
}

TEST(StartInflate, ResultRules) {
  const std::int64_t live = host::LiveAllocations();
  const int size = static_cast<int>(sizeof(z_stream));
  ExpectRaises<EZlibInternalError>(
      [&] {
        z_stream s;
        InitZStream(s);
        // zlib compares the first character of the version, and a mismatch gives Z_VERSION_ERROR,
        // -6.
        StartInflate(s, "2.0.0", size);
      },
      "zlib: Internal error. Code -6");
  ExpectRaises<EZlibInternalError>(
      [&] {
        z_stream s;
        InitZStream(s);
        // The version matches here, so the wrong record size alone causes the same code.
        StartInflate(s, kZlibVersion, size - 8);
      },
      "zlib: Internal error. Code -6");
  ExpectRaises<EOutOfMemory>(
      [] {
        z_stream s;
        InitZStream(s);
        host::RefuseAllocation(1);
        StartInflate(s);
      },
      "Out of memory");
  host::RefuseAllocation(0);
  // None of the failed starts is followed by EndInflate, so each must leave nothing allocated.
  EXPECT_EQ(host::LiveAllocations(), live);
}

TEST(EndInflate, ExaminesTheResult) {
  // A stream that was never started is the one way to make inflateEnd refuse.
  z_stream s;
  InitZStream(s);
  // The zeroed record has no inflate state, which zlib answers with Z_STREAM_ERROR, -2.
  ExpectRaises<EZlibInternalError>([&] { EndInflate(s); }, "zlib: Internal error. Code -2");
}

}  // namespace
}  // namespace wexo
