// Writes the digest record into the place the stub reserves for it, and finds that place and the
// record again in a stub or an installer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>

#include "loader/payload_digests.h"
#include "pack/byte_stream.h"
#include "pack/bytes.h"
#include "platform/sha256.h"

namespace wexo::pack {

/// Where a stub keeps its record resource, and its PE checksum field, as file offsets.
struct DigestRecordPlace {
  std::uint32_t RecordOffset = 0;
  std::uint32_t RecordSize = 0;
  std::uint32_t CheckSumOffset = 0;
};

/// The place of the record resource in a stub or an installer; none when the bytes are no PE
/// image, or their resource tree does not parse or holds no such resource.
std::optional<DigestRecordPlace> FindDigestRecordPlace(std::span<const std::uint8_t> bytes);

/// Patches record into the installer written to out, whose first bytes are stub as it was
/// written (its marker patched in as markerBytes at markerOffset), and the stub's PE checksum
/// over the stub's bytes as they now stand, as the resource writer sets it.
void PatchDigestRecord(ByteSink& out, const Bytes& stub, const DigestRecordPlace& place,
                       std::span<const std::uint8_t> markerBytes, std::uint32_t markerOffset,
                       const DigestRecord& record);

/// A source that adds what is read through it to hash.
class HashingSource final : public ByteSource {
 public:
  HashingSource(ByteSource& inner, Sha256& hash) : inner_(inner), hash_(hash) {}
  std::uint64_t Size() const override { return inner_.Size(); }
  std::size_t Read(std::span<std::uint8_t> buffer) override {
    const std::size_t n = inner_.Read(buffer);
    hash_.Update(buffer.data(), n);
    return n;
  }

 private:
  ByteSource& inner_;
  Sha256& hash_;
};

/// A sink that hashes what is appended through it, in order; a patch would leave the hash behind,
/// so it is refused (std::logic_error).
class HashingSink final : public ByteSink {
 public:
  explicit HashingSink(ByteSink& inner) : inner_(inner) {}
  void Write(std::span<const std::uint8_t> bytes) override {
    inner_.Write(bytes);
    hash_.Update(bytes.data(), bytes.size());
    written_ += bytes.size();
  }
  void Patch(std::uint64_t, std::span<const std::uint8_t>) override {
    throw std::logic_error("a hashed part is patched after it was written");
  }
  void CopyFrom(ByteSource& source) override {
    HashingSource hashed(source, hash_);
    inner_.CopyFrom(hashed);
    written_ += source.Size();
  }
  std::uint64_t BytesWritten() const noexcept { return written_; }
  Sha256Digest Final() { return hash_.Final(); }

 private:
  ByteSink& inner_;
  Sha256 hash_;
  std::uint64_t written_ = 0;
};

}  // namespace wexo::pack
