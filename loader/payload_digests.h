// The digest record: the SHA-256 of each part of the payload, which the stub carries inside its
// mapped image, so that a file at the installer's path that is not the one Windows started cannot
// supply a byte the loader uses or the setup program reads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "format/wexo_layout.h"
#include "platform/sha256.h"

namespace wexo {

inline constexpr std::size_t kDigestRecordSize = WEXO_DIGEST_RECORD_SIZE;
inline constexpr std::size_t kDigestParts = WEXO_DIGEST_PARTS;
inline constexpr std::array<std::uint8_t, 8> kDigestSignature{WEXO_DIGEST_SIGNATURE_BYTES};
static_assert(kSha256Size == WEXO_SHA256_SIZE);
static_assert(kDigestRecordSize == WEXO_DIGEST_VALUES + kDigestParts * kSha256Size);

/// The parts by their number in the record.
enum class DigestPart : std::uint8_t {
  kIndex = WEXO_DIGEST_INDEX,
  kMessages = WEXO_DIGEST_MESSAGES,
  kSetupData = WEXO_DIGEST_SETUP_DATA,
  kSetupProgram = WEXO_DIGEST_SETUP_PROGRAM,
  kInstallationData = WEXO_DIGEST_INSTALLATION_DATA,
};

struct DigestRecord {
  std::uint32_t Present = 0;  // bit n: part n has a digest
  std::array<std::uint32_t, kDigestParts> Sizes{};
  std::array<Sha256Digest, kDigestParts> Digests{};

  bool Has(DigestPart part) const noexcept { return (Present >> static_cast<unsigned>(part) & 1u) != 0; }
  std::uint32_t Size(DigestPart part) const noexcept { return Sizes[static_cast<std::size_t>(part)]; }
  const Sha256Digest& Digest(DigestPart part) const noexcept {
    return Digests[static_cast<std::size_t>(part)];
  }
  void Set(DigestPart part, std::uint32_t size, const Sha256Digest& digest) noexcept {
    Present |= 1u << static_cast<unsigned>(part);
    Sizes[static_cast<std::size_t>(part)] = size;
    Digests[static_cast<std::size_t>(part)] = digest;
  }
};

/// What the bytes of a record resource hold.
enum class DigestRecordState {
  kFilled,    // a record of version 1
  kReserved,  // all zero: a stub that was never packed
  kDamaged,   // anything else: another size, signature, version or count, or an unknown part
};

/// Decodes the record; record is set only for kFilled.
DigestRecordState DecodeDigestRecord(std::span<const std::uint8_t> bytes, DigestRecord& record) noexcept;
std::array<std::uint8_t, kDigestRecordSize> EncodeDigestRecord(const DigestRecord& record) noexcept;

/// Bytes as lowercase hexadecimal text: the record as the setup program receives it, a digest as
/// the tool shows it.
std::string LowerHex(std::span<const std::uint8_t> bytes);

/// The part's name for messages ("index", "messages block", ...).
const char* DigestPartName(DigestPart part) noexcept;

}  // namespace wexo
