// The digest record's writer and reader: a round trip of every field, the record pack writes into a
// stub that reserves one (each digest the SHA-256 of its part as the file holds it, the stub's PE
// checksum set again), and no record for a stub that reserves none.
#include <gtest/gtest.h>

#include "loader/payload_digests.h"
#include "pack/digest_record_writer.h"
#include "pack/pe_image.h"
#include "support/installer_fixture.h"

namespace wexo {
namespace {

using test::Bytes;

TEST(DigestRecord, EncodeAndDecodeRoundTripEveryField) {
  DigestRecord record;
  for (std::size_t i = 0; i < kDigestParts; ++i) {
    Sha256Digest digest;
    for (std::size_t j = 0; j < digest.size(); ++j) digest[j] = static_cast<std::uint8_t>(31 * i + j);
    if (i != 2)
      record.Set(static_cast<DigestPart>(i), static_cast<std::uint32_t>(0x01020304u * (i + 1)), digest);
  }
  const auto bytes = EncodeDigestRecord(record);
  DigestRecord back;
  ASSERT_EQ(DecodeDigestRecord(bytes, back), DigestRecordState::kFilled);
  EXPECT_EQ(back.Present, record.Present);
  EXPECT_EQ(back.Sizes, record.Sizes);
  EXPECT_EQ(back.Digests, record.Digests);
  EXPECT_FALSE(back.Has(DigestPart::kSetupData));
  const std::array<std::uint8_t, kDigestRecordSize> zero{};
  EXPECT_EQ(DecodeDigestRecord(zero, back), DigestRecordState::kReserved);
  EXPECT_EQ(DecodeDigestRecord(std::span(bytes).first(kDigestRecordSize - 1), back),
            DigestRecordState::kDamaged);
}

TEST(DigestRecord, PackFillsTheReservedRecordWithTheDigestOfEachPartAsStored) {
  test::InstallerFixture fixture;
  fixture.parts.Stub = test::DigestStub();
  pack::InstallerLayout layout;
  const Bytes file = fixture.Build(&layout);
  const std::string bytes = test::DigestRecordOf(file);
  DigestRecord record;
  ASSERT_EQ(DecodeDigestRecord(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
                               record),
            DigestRecordState::kFilled);
  const auto& x = layout.Index;
  const auto range = [&file](std::int64_t from, std::int64_t to) {
    return Sha256Of(file.data() + from, static_cast<std::size_t>(to - from));
  };
  const Bytes& program = fixture.parts.SetupProgram;
  const struct {
    DigestPart part;
    std::int64_t from, to;
    Sha256Digest expected;
  } kParts[] = {
      {DigestPart::kIndex, layout.IndexOffset, layout.IndexOffset + 44,
       range(layout.IndexOffset, layout.IndexOffset + 44)},
      {DigestPart::kMessages, x.MessagesOffset, x.SetupDataOffset,
       range(x.MessagesOffset, x.SetupDataOffset)},
      {DigestPart::kSetupData, x.SetupDataOffset, layout.IndexOffset,
       range(x.SetupDataOffset, layout.IndexOffset)},
      {DigestPart::kSetupProgram, 0, static_cast<std::int64_t>(program.size()),
       Sha256Of(program.data(), program.size())},
      {DigestPart::kInstallationData, x.DiskDataOffset, x.ExeOffset, range(x.DiskDataOffset, x.ExeOffset)},
  };
  for (const auto& p : kParts) {
    SCOPED_TRACE(DigestPartName(p.part));
    ASSERT_TRUE(record.Has(p.part));
    EXPECT_EQ(record.Size(p.part), p.to - p.from);
    EXPECT_EQ(record.Digest(p.part), p.expected);
  }
  // The checksum over the stub as it went out, marker and record in.
  const pack::PeImage image = pack::ReadPeImage(file);
  const Bytes stub(file.begin(), file.begin() + x.DiskDataOffset);
  EXPECT_EQ(image.CheckSum, pack::PeChecksum(stub, image.OptionalOffset + 64));

  // A stub that reserves none gets none, and its bytes stay as they were.
  test::InstallerFixture plain;
  const Bytes untouched = plain.Build();
  EXPECT_TRUE(test::DigestRecordOf(untouched).empty());
  EXPECT_TRUE(std::equal(plain.parts.Stub.begin() + 0x40, plain.parts.Stub.end(), untouched.begin() + 0x40));
}

}  // namespace
}  // namespace wexo
