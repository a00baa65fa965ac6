// The stub's own SHA-256: on the processor's SHA instructions where it has them, in plain C++
// otherwise. Measured under Wine, BCrypt costs the stub 7 to 20 ms to load (it brings ADVAPI32,
// SECHOST and UCRTBASE, which the stub otherwise never loads) and hashes in plain C at about
// 140 MB/s: at every start of a 16 MiB installer more than the loader's whole budget. The
// instructions run at about memory speed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sha256.h"

namespace wexo {

/// Whether this processor (and build) runs the SHA instructions with SSSE3 and SSE4.1.
bool ProcessorHasSha() noexcept;

/// A running SHA-256, on the instructions where ProcessorHasSha().
class Sha256Blocks {
 public:
  /// plain: the plain form even where the instructions are there (for the tests).
  explicit Sha256Blocks(bool plain = false) noexcept : plain_(plain) { Reset(); }
  void Update(const void* data, std::size_t size) noexcept;
  /// The digest; the object is then ready for a new message.
  Sha256Digest Final() noexcept;

 private:
  void Reset() noexcept;
  std::uint32_t state_[8];
  std::uint8_t pending_[64];
  std::size_t pendingSize_ = 0;
  std::uint64_t total_ = 0;
  bool plain_;
};

}  // namespace wexo
