// Tests of the version resource writer and reader, and of version numbers as text.
#include "pack/version_info_writer.h"

#include <gtest/gtest.h>

#include "pack/version_info_reader.h"
#include "support/expect_raises.h"

namespace wexo {
namespace {

TEST(VersionInfoTest, WhatIsWrittenReadsBackWithItsBlocksAligned) {
  pack::VersionInfo info;
  // 65535 is the largest value a 16-bit part can hold, so a part cut short or read as signed would
  // show up here.
  info.FileVersion = {1, 2, 3, 65535};
  info.ProductVersion = {7, 0, 0, 1};
  // Odd lengths, an empty value and text outside Latin-1 test the padding and the UTF-16.
  info.Strings = {{"CompanyName", "Fabrikam"},
                  {"FileDescription", ""},
                  {"LegalCopyright", "\xC2\xA9 2026 F\xC3\xA4"},
                  {"ProductName", "Zoo \xF0\x9F\xA6\x93"}};
  const pack::Bytes bytes = pack::WriteVersionInfo(info);
  // A version block opens with its own length in 16 bits. For the outermost block that has to be
  // the size of the whole resource, padding included.
  EXPECT_EQ(LoadU16LE(bytes.data()), bytes.size());
  const pack::VersionInfo read = pack::ReadVersionInfo(bytes);
  EXPECT_EQ(read.FileVersion, info.FileVersion);
  EXPECT_EQ(read.ProductVersion, info.ProductVersion);
  // The test sets neither this field nor the two below, so these are the defaults: US English and
  // code page 1200, which is UTF-16.
  EXPECT_EQ(read.FileOs, pack::version::kOsNtWindows32);
  EXPECT_EQ(read.Language, 0x409);
  EXPECT_EQ(read.CodePage, 1200);
  // The empty FileDescription has to come back as an entry with an empty value, not vanish.
  EXPECT_EQ(read.Strings, info.Strings);
  // Writing the same info again gives identical bytes, so the output depends on nothing but its
  // input.
  EXPECT_EQ(pack::WriteVersionInfo(info), bytes);

  pack::VersionInfo bare;
  // Differs from the default 0x409, so a reader that merely left the default in place would fail.
  bare.Language = 0x407;
  const pack::VersionInfo readBare = pack::ReadVersionInfo(pack::WriteVersionInfo(bare));
  EXPECT_TRUE(readBare.Strings.empty());
  EXPECT_EQ(readBare.Language, 0x407) << "taken from the translation when there is no table";
}

TEST(VersionInfoTest, DamagedResourcesAreRefused) {
  pack::VersionInfo info;
  info.Strings = {{"ProductName", "Zoo"}};
  const pack::Bytes good = pack::WriteVersionInfo(info);
  pack::Bytes longer = good;
  // Only the length field grows. The outermost block now claims one byte more than the buffer
  // holds.
  StoreU16LE(longer.data(), static_cast<std::uint16_t>(good.size() + 1));
  pack::Bytes noFixed = good;
  // Three 16-bit header words take 6 bytes and the key VS_VERSION_INFO with its NUL takes 32 in
  // UTF-16. That makes 38, padded to 40 for the value.
  noFixed[40] ^= 1;  // the fixed part's signature
  const struct {
    const char* name;
    pack::Bytes bytes;
    std::string reason;
  } kCases[] = {
      {"cut short", pack::Bytes(good.begin(), good.begin() + 4), "the version resource is cut short"},
      {"longer than its resource", longer, "a version block's length does not fit"},
      {"no fixed part", noFixed, "the version resource has no fixed file information"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    test::ExpectRaises<pack::FormatError>([&] { pack::ReadVersionInfo(c.bytes); }, c.reason);
  }
  test::ExpectRaises<pack::FormatError>(
      [&] {
        // The byte 0xFF occurs in no UTF-8 text, so here it is the writer that must refuse, before
        // any resource exists.
        info.Strings = {{"ProductName", "\xFF"}};
        pack::WriteVersionInfo(info);
      },
      "the text is not UTF-8");
}

TEST(VersionInfoTest, VersionNumbersAreOneToFourNumbersUpTo65535) {
  const struct {
    const char* text;
    std::optional<pack::VersionNumber> number;
  } kCases[] = {
      {"1.2.3.4", pack::VersionNumber{1, 2, 3, 4}},
      {"2", pack::VersionNumber{2, 0, 0, 0}},
      {"0.65535", pack::VersionNumber{0, 65535, 0, 0}},
      {"1.2.3.4.5", std::nullopt},
      {"65536", std::nullopt},
      {"1..2", std::nullopt},
      {"1.2.", std::nullopt},
      {"", std::nullopt},
      {"v1.2", std::nullopt},
      {"1.2 beta", std::nullopt},
      {"-1", std::nullopt},
      {"+1", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(pack::ParseVersionNumber(c.text), c.number);
  }
  EXPECT_EQ(pack::VersionText({1, 0, 65535, 9}), "1.0.65535.9");
}

}  // namespace
}  // namespace wexo
