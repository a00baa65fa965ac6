// SHA-256 from the system where it has one: BCrypt on Windows, OpenSSL's libcrypto on the host;
// on Windows the processor's SHA instructions directly where it has them (sha256_blocks.h says
// why). The digest is what every
// integrity record of the format holds; Adler-32 and CRC-32 find accidents, this finds edits.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace wexo {

inline constexpr std::size_t kSha256Size = 32;
using Sha256Digest = std::array<std::uint8_t, kSha256Size>;

/// One running SHA-256. Update takes the bytes in any pieces; Final gives the digest and leaves the
/// object ready for a new message. A system that cannot hash raises EInOutError.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void Update(const void* data, std::size_t size);
  Sha256Digest Final();

 private:
  void* state_;
  bool blocks_ = false;  // state_ is a Sha256Blocks rather than the system's
};

/// The digest of one buffer.
Sha256Digest Sha256Of(const void* data, std::size_t size);

}  // namespace wexo
