// Decoding and encoding of the digest record.
#include "loader/payload_digests.h"

#include <algorithm>

#include "format/wexo_rules.h"
#include "storage/little_endian.h"

namespace wexo {

DigestRecordState DecodeDigestRecord(std::span<const std::uint8_t> b, DigestRecord& record) noexcept {
  wexo_digest_record decoded;
  switch (wexo_digest_record_decode(b.data(), b.size(), &decoded)) {
    case WEXO_DIGEST_RECORD_RESERVED:
      return DigestRecordState::kReserved;
    case WEXO_DIGEST_RECORD_FILLED:
      break;
    default:
      return DigestRecordState::kDamaged;
  }
  DigestRecord r;
  r.Present = decoded.present;
  for (std::size_t i = 0; i < kDigestParts; ++i) {
    r.Sizes[i] = decoded.sizes[i];
    std::copy_n(decoded.digests + kSha256Size * i, kSha256Size, r.Digests[i].begin());
  }
  record = r;
  return DigestRecordState::kFilled;
}

// Present is written as it stands; a bit outside kKnownParts gives a record that
// DecodeDigestRecord refuses.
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
  std::string hex;
  hex.reserve(2 * bytes.size());
  for (const std::uint8_t x : bytes) {
    hex += wexo_hex_digit(x >> 4);
    hex += wexo_hex_digit(x & 0x0Fu);
  }
  return hex;
}

const char* DigestPartName(DigestPart part) noexcept {
  const auto n = static_cast<std::size_t>(part);
  return n < kDigestParts ? wexo_digest_part_names[n] : "?";
}

}  // namespace wexo
