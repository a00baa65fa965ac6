// Tests of the CRC-32: known answers, the table against a bitwise reference, and chaining.
#include "storage/crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

#include "storage_fixtures.h"

namespace wexo {
namespace {

// One reflected step per bit, with no table: the definition the table must agree with.
std::uint32_t BitwiseCrc(const std::uint8_t* data, std::size_t count) {
  // The register starts as all ones and is inverted at the end, so an empty input gives 0.
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < count; ++i) {
    c ^= data[i];
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
  }
  return c ^ 0xFFFFFFFFu;
}

const std::uint8_t* Bytes(const char* text) { return reinterpret_cast<const std::uint8_t*>(text); }

TEST(Crc32, KnownAnswers) {
  const std::uint8_t zero = 0;
  EXPECT_EQ(Crc32Of(nullptr, 0), 0x00000000u);
  EXPECT_EQ(Crc32Of(&zero, 1), 0xD202EF8Du);
  EXPECT_EQ(Crc32Of(Bytes("123456789"), 9), 0xCBF43926u);
  // The same bytes without the final inversion: 0x340BC6D9 is 0xCBF43926 with every bit flipped.
  EXPECT_EQ(Crc32Update(0xFFFFFFFFu, Bytes("123456789"), 9), 0x340BC6D9u);
  EXPECT_EQ(Crc32Update(0x12345678u, nullptr, 0), 0x12345678u);
}

TEST(Crc32, TableEntriesAreTheRegistersOfSingleBytes) {
  // From a zero register one byte lands exactly on its table entry.
  const struct {
    std::uint8_t byte;
    // Byte 128 shows the step: seven shifts bring its bit to the bottom, and the eighth drops it
    // and leaves the polynomial 0xEDB88320 itself.
    std::uint32_t entry;
  } kEntries[] = {{0, 0x00000000u}, {1, 0x77073096u}, {128, 0xEDB88320u}, {255, 0x2D02EF8Du}};
  for (const auto& e : kEntries) EXPECT_EQ(Crc32Update(0, &e.byte, 1), e.entry) << int{e.byte};
}

TEST(Crc32, AgreesWithBitwiseReferenceAtEveryLengthAndAlignment) {
  const pack::Bytes data = test::Noise(600);
  for (std::size_t offset = 0; offset < 8; ++offset) {
    // Offset and length together stay within 520 of the 600 bytes, so no run leaves the sample.
    for (std::size_t length = 0; length + offset <= 520; ++length) {
      ASSERT_EQ(Crc32Of(data.data() + offset, static_cast<std::uint16_t>(length)),
                BitwiseCrc(data.data() + offset, length))
          << "offset " << offset << " length " << length;
    }
  }
}

TEST(Crc32, LargestCountMatchesZlib) {
  const pack::Bytes data = test::Pattern(65535);
  EXPECT_EQ(Crc32Of(data.data(), 65535), crc32(0, data.data(), 65535));
}

TEST(Crc32, ChainedUpdatesEqualOneRun) {
  const pack::Bytes data = test::Pattern(5000);
  // Splits at 0 and 5000 make one of the two updates empty, which must leave the register as it
  // was.
  for (const std::size_t split : {0, 1, 7, 4096, 4999, 5000}) {
    std::uint32_t reg = Crc32Update(0xFFFFFFFFu, data.data(), static_cast<std::uint16_t>(split));
    // The raw register goes from one update to the next; inverting it in between would break the
    // chain, so that happens once, at the end.
    reg = Crc32Update(reg, data.data() + split, static_cast<std::uint16_t>(data.size() - split));
    EXPECT_EQ(reg ^ 0xFFFFFFFFu, Crc32Of(data.data(), 5000)) << "split at " << split;
  }
}

}  // namespace
}  // namespace wexo
