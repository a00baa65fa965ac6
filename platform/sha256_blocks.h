// SHA-256 on the processor's SHA instructions, for where the system's own is slow: Wine's BCrypt
// hashes in plain C at about 140 MB/s, which at every start of a 16 MiB installer would cost the
// loader more than its whole budget; these instructions run at memory speed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sha256.h"

namespace wexo {

/// Whether this processor (and build) runs the SHA instructions with SSSE3 and SSE4.1.
bool ProcessorHasSha() noexcept;

/// A running SHA-256 over ShaBlocks; usable only where ProcessorHasSha().
class Sha256Blocks {
 public:
  Sha256Blocks() noexcept { Reset(); }
  void Update(const void* data, std::size_t size) noexcept;
  /// The digest; the object is then ready for a new message.
  Sha256Digest Final() noexcept;

 private:
  void Reset() noexcept;
  std::uint32_t state_[8];
  std::uint8_t pending_[64];
  std::size_t pendingSize_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace wexo
