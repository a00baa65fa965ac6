// Decoding and encoding of the digest record.
#include "loader/payload_digests.h"

#include <algorithm>

#include "storage/little_endian.h"

namespace wexo {

namespace {

constexpr std::uint32_t kKnownParts = (1u << kDigestParts) - 1;

}  // namespace

DigestRecordState DecodeDigestRecord(std::span<const std::uint8_t> b, DigestRecord& record) noexcept {
  if (b.size() != kDigestRecordSize) return DigestRecordState::kDamaged;
  if (std::all_of(b.begin(), b.end(), [](std::uint8_t x) { return x == 0; }))
    return DigestRecordState::kReserved;
  if (!std::equal(kDigestSignature.begin(), kDigestSignature.end(), b.begin() + WEXO_DIGEST_SIGNATURE))
    return DigestRecordState::kDamaged;
  if (LoadU16LE(b.data() + WEXO_DIGEST_VERSION) != WEXO_DIGEST_VERSION_1) return DigestRecordState::kDamaged;
  if (LoadU16LE(b.data() + WEXO_DIGEST_COUNT) != kDigestParts) return DigestRecordState::kDamaged;
  DigestRecord r;
  r.Present = LoadU32LE(b.data() + WEXO_DIGEST_PRESENT);
  if ((r.Present & ~kKnownParts) != 0) return DigestRecordState::kDamaged;
  for (std::size_t i = 0; i < kDigestParts; ++i) {
    r.Sizes[i] = LoadU32LE(b.data() + WEXO_DIGEST_SIZES + 4 * i);
    std::copy_n(b.begin() + WEXO_DIGEST_VALUES + kSha256Size * i, kSha256Size, r.Digests[i].begin());
  }
  record = r;
  return DigestRecordState::kFilled;
}

std::array<std::uint8_t, kDigestRecordSize> EncodeDigestRecord(const DigestRecord& r) noexcept {
  std::array<std::uint8_t, kDigestRecordSize> b{};
  std::copy(kDigestSignature.begin(), kDigestSignature.end(), b.begin() + WEXO_DIGEST_SIGNATURE);
  StoreU16LE(b.data() + WEXO_DIGEST_VERSION, WEXO_DIGEST_VERSION_1);
  StoreU16LE(b.data() + WEXO_DIGEST_COUNT, static_cast<std::uint16_t>(kDigestParts));
  StoreU32LE(b.data() + WEXO_DIGEST_PRESENT, r.Present);
  for (std::size_t i = 0; i < kDigestParts; ++i) {
    StoreU32LE(b.data() + WEXO_DIGEST_SIZES + 4 * i, r.Sizes[i]);
    std::copy(r.Digests[i].begin(), r.Digests[i].end(), b.begin() + WEXO_DIGEST_VALUES + kSha256Size * i);
  }
  return b;
}

std::string LowerHex(std::span<const std::uint8_t> bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * bytes.size());
  for (const std::uint8_t x : bytes) {
    hex += kDigits[x >> 4];
    hex += kDigits[x & 0x0F];
  }
  return hex;
}

const char* DigestPartName(DigestPart part) noexcept {
  switch (part) {
    case DigestPart::kIndex:
      return "index";
    case DigestPart::kMessages:
      return "messages block";
    case DigestPart::kSetupData:
      return "setup data";
    case DigestPart::kSetupProgram:
      return "setup program";
    case DigestPart::kInstallationData:
      return "installation data";
  }
  return "?";
}

}  // namespace wexo
