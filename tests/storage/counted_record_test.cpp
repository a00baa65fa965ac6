// Tests of the counted record reader and its writer: texts and raw part, records that do not fit,
// cut records, and allocation failure.
#include "storage/counted_record.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "pack/block_writer.h"
#include "pack/counted_record_writer.h"
#include "platform/host/fault_injection.h"
#include "storage/zlib_errors.h"
#include "storage_fixtures.h"
#include "support/expect_raises.h"
#include "support/temp_dir.h"

namespace wexo {
namespace {

using pack::BlockKind;
using pack::Bytes;
using test::ExpectRaises;
using test::kCorrupted;
using test::OpenedBlock;

constexpr std::uint8_t kUntouched = 0xEE;

std::string TextOf(const CountedText text) { return {text, CountedTextLength(text)}; }

// A destination as the loader lays one out: the texts, then a raw area with guard bytes behind it.
struct Destination {
  static constexpr std::size_t kTexts = 7, kRaw = 53, kGuard = 8;
  std::array<CountedText, kTexts> texts{};
  std::array<std::uint8_t, kRaw + kGuard> raw{};
  Destination() { raw.fill(kUntouched); }
  ~Destination() {
    for (CountedText& t : texts) FreeCountedText(t);
  }
  std::span<std::uint8_t> RawArea(std::size_t size = kRaw) { return {raw.data(), size}; }
  bool GuardIntact() const {
    return std::all_of(raw.begin() + kRaw, raw.end(), [](std::uint8_t b) { return b == kUntouched; });
  }
};

class CountedRecordTest : public ::testing::Test {
 protected:
  // The records in one block of the given kind, read back through a reader on it.
  OpenedBlock& Open(const Bytes& plain, BlockKind kind = BlockKind::kDeflated) {
    block_.reset();
    block_ = std::make_unique<OpenedBlock>(dir_.Write("block", pack::WriteChunkedBlock(plain, kind)));
    return *block_;
  }
  test::TempDir dir_;
  std::unique_ptr<OpenedBlock> block_;
};

TEST_F(CountedRecordTest, RoundTripOfTextsAndRawBytes) {
  const std::array<std::string, 7> texts = {
      "Setup title", "", std::string("nul\0inside", 10), std::string(300, 'x'), "e", "f", "g"};
  const Bytes raw = test::Pattern(53);
  for (const BlockKind kind : {BlockKind::kStored, BlockKind::kDeflated}) {
    Bytes plain;
    pack::AppendCountedRecord(plain, texts, raw);
    pack::AppendCountedRecord(plain, std::span<const std::string>(texts.data(), 1), Bytes{1, 2, 3});
    Destination first, second;
    OpenedBlock& block = Open(plain, kind);
    ReadCountedRecord(block.Reader(), first.texts.data(), 7, first.RawArea());
    for (std::size_t i = 0; i < texts.size(); ++i) {
      ASSERT_NE(first.texts[i], nullptr);
      EXPECT_EQ(TextOf(first.texts[i]), texts[i]);
      EXPECT_EQ(first.texts[i][texts[i].size()], '\0');
    }
    EXPECT_STREQ(first.texts[2], "nul");
    EXPECT_TRUE(std::equal(raw.begin(), raw.end(), first.raw.begin()));
    EXPECT_TRUE(first.GuardIntact());
    // The second record starts right behind the raw bytes of the first; a short raw part leaves the
    // rest of the raw area as it was.
    ReadCountedRecord(block.Reader(), second.texts.data(), 1, second.RawArea());
    EXPECT_EQ(TextOf(second.texts[0]), "Setup title");
    EXPECT_EQ(second.texts[1], nullptr);
    EXPECT_EQ(second.raw[2], 3);
    EXPECT_EQ(second.raw[3], kUntouched);
  }
}

TEST_F(CountedRecordTest, NoStringsPutEverythingInTheRawArea) {
  for (const std::int16_t count : {std::int16_t{0}, std::int16_t{-1}, std::int16_t{-32768}}) {
    SCOPED_TRACE(count);
    Bytes plain;
    pack::AppendCountedRecord(plain, std::array<std::string, 1>{"ab"}, {});
    pack::AppendCountedRecord(plain, {}, {});
    plain.push_back(0x42);
    Destination d;
    OpenedBlock& block = Open(plain);
    ReadCountedRecord(block.Reader(), d.texts.data(), count, d.RawArea());
    EXPECT_EQ(LoadU32LE(d.raw.data()), 2u);
    EXPECT_EQ(d.raw[4], 'a');
    EXPECT_EQ(d.texts[0], nullptr);
    // A record of ByteCount 0 is its four count bytes and nothing else.
    ReadCountedRecord(block.Reader(), nullptr, 0, {});
    std::uint8_t next = 0;
    ReadFromBlock(block.Reader(), &next, 1);
    EXPECT_EQ(next, 0x42);
  }
}

TEST_F(CountedRecordTest, ReferencesAreOverwrittenWithoutRelease) {
  Bytes plain;
  pack::AppendCountedRecord(plain, std::array<std::string, 1>{"new"}, {});
  CountedText old = nullptr;
  MakeCountedText(old, reinterpret_cast<const std::uint8_t*>("old"), 3);
  Destination d;
  d.texts[0] = old;
  OpenedBlock& block = Open(plain);
  const std::int64_t live = host::LiveAllocations();
  ReadCountedRecord(block.Reader(), d.texts.data(), 1, d.RawArea());
  EXPECT_EQ(host::LiveAllocations(), live + 1);
  EXPECT_EQ(TextOf(d.texts[0]), "new");
  EXPECT_STREQ(old, "old");
  FreeCountedText(old);
}

TEST(CountedText, MakeAndFree) {
  const std::int64_t live = host::LiveAllocations();
  CountedText t = nullptr;
  MakeCountedText(t, nullptr, 0);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(CountedTextLength(t), 0u);
  EXPECT_EQ(t[0], '\0');
  // Making a text again releases the one the reference held.
  MakeCountedText(t, reinterpret_cast<const std::uint8_t*>("abc"), 3);
  EXPECT_EQ(host::LiveAllocations(), live + 1);
  EXPECT_STREQ(t, "abc");
  host::RefuseAllocation(1);
  ExpectRaises<EOutOfMemory>([&] { MakeCountedText(t, reinterpret_cast<const std::uint8_t*>("d"), 1); },
                             "Out of memory");
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(host::LiveAllocations(), live);
  FreeCountedText(t);
  EXPECT_EQ(t, nullptr);
}

TEST_F(CountedRecordTest, RecordsWhoseSizesDoNotFitAreDamaged) {
  Bytes lengthAfterCount, stringPastEnd, rawTooLong, tooLarge, largest;
  // A length field would begin where the record has ended.
  pack::AppendCountedRecord(lengthAfterCount, std::array<std::string, 1>{"ab"}, Bytes{1, 2, 3});
  // The second length field says 16, but one byte of the record is left.
  pack::AppendCountedRecord(stringPastEnd, std::array<std::string, 1>{"ab"}, Bytes{16, 0, 0, 0, 'x'});
  pack::AppendCountedRecord(rawTooLong, std::array<std::string, 1>{"ab"}, Bytes(Destination::kRaw + 1, 9));
  pack::AppendCountedRecord(tooLarge, {}, Bytes(65536, 9));
  pack::AppendCountedRecord(largest, {}, Bytes(65535, 9));
  const struct {
    const char* name;
    const Bytes& plain;
    std::int16_t strings;
    std::size_t rawArea;
  } kCases[] = {
      {"length field past ByteCount", lengthAfterCount, 3, Destination::kRaw},
      {"string past ByteCount", stringPastEnd, 2, Destination::kRaw},
      {"raw part longer than the raw area", rawTooLong, 1, Destination::kRaw},
      {"ByteCount above 65535", tooLarge, 0, 65536},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes raw(c.rawArea + 1, kUntouched);
    Destination d;
    // Stored, so that zlib's own allocations do not blur the count.
    OpenedBlock& block = Open(c.plain, BlockKind::kStored);
    const std::int64_t live = host::LiveAllocations();
    const std::int64_t made = host::AllocationCount();
    ExpectRaises<EZlibDataError>(
        [&] {
          ReadCountedRecord(block.Reader(), d.texts.data(), c.strings, {raw.data(), c.rawArea});
        },
        kCorrupted);
    EXPECT_EQ(host::LiveAllocations(), live);
    if (c.rawArea > 65535) {
      EXPECT_EQ(host::AllocationCount(), made) << "refused before the work buffer";
    }
    EXPECT_EQ(d.texts[0], nullptr);
    EXPECT_TRUE(std::all_of(raw.begin(), raw.end(), [](std::uint8_t b) { return b == kUntouched; }));
  }
  Bytes raw(65535);
  ReadCountedRecord(Open(largest).Reader(), nullptr, 0, raw);
  EXPECT_EQ(raw.back(), 9);
}

TEST_F(CountedRecordTest, RecordCutAtEveryLengthIsDamaged) {
  Bytes record;
  pack::AppendCountedRecord(record, std::array<std::string, 2>{"first", "second"}, Bytes{1, 2, 3, 4});
  for (std::size_t length = 0; length < record.size(); ++length) {
    SCOPED_TRACE(length);
    Destination d;
    OpenedBlock& block = Open(Bytes(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(length)));
    const std::int64_t live = host::LiveAllocations();
    ExpectRaises<EZlibDataError>([&] { ReadCountedRecord(block.Reader(), d.texts.data(), 2, d.RawArea()); },
                                 kCorrupted);
    EXPECT_EQ(host::LiveAllocations(), live);
  }
}

TEST_F(CountedRecordTest, EveryRefusedAllocationEndsInOutOfMemoryAndReleasesAll) {
  const std::array<std::string, 7> texts = {"a", std::string(5000, 'b'), "", "dddd", "e", "f", "g"};
  Bytes plain;
  pack::AppendCountedRecord(plain, texts, test::Pattern(53));
  const std::string path = dir_.Write("record", pack::WriteChunkedBlock(plain, BlockKind::kDeflated));
  // At least inflate's state and window (the record is longer than one OutBuf), the work buffer and
  // seven texts; the texts already made belong to the destination, whose owner releases them.
  EXPECT_GE(test::ExpectEveryRefusalReleases([&] {
              Destination d;
              OpenedBlock block(path);
              ReadCountedRecord(block.Reader(), d.texts.data(), 7, d.RawArea());
              EXPECT_EQ(TextOf(d.texts[3]), "dddd");
            }),
            10);
}

}  // namespace
}  // namespace wexo
