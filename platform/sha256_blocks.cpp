// SHA-256 on the SHA instructions, or in plain C++ without them: the block functions and the
// padding around them.
#include "platform/sha256_blocks.h"

#include <cstring>

#include "format/wexo_sha256_block.h"

namespace wexo {

namespace {

// The plain form, for processors without the instructions.
void HashBlocksPlain(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks) noexcept {
  for (; blocks != 0; --blocks, data += 64) wexo_sha256_block(state, data);
}

void Hash(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks, bool plain) noexcept {
#ifdef WEXO_SHA256_INSTRUCTIONS
  // Asked once: the processor does not change while the program runs.
  static const bool instructions = ProcessorHasSha();
  if (instructions && !plain) return wexo_sha256_blocks_sha(state, data, blocks);
#else
  (void)plain;
#endif
  HashBlocksPlain(state, data, blocks);
}

}  // namespace

bool ProcessorHasSha() noexcept {
#ifdef WEXO_SHA256_INSTRUCTIONS
  return wexo_processor_has_sha() != 0;
#else
  return false;
#endif
}

void Sha256Blocks::Reset() noexcept {
  std::memcpy(state_, wexo_sha256_initial, sizeof state_);
  pendingSize_ = 0;
  total_ = 0;
}

void Sha256Blocks::Update(const void* data, std::size_t size) noexcept {
  if (size == 0) return;  // data may then be null, which memcpy may not be given
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  total_ += size;
  if (pendingSize_ != 0) {
    const std::size_t take = size < 64 - pendingSize_ ? size : 64 - pendingSize_;
    std::memcpy(pending_ + pendingSize_, bytes, take);
    pendingSize_ += take;
    bytes += take;
    size -= take;
    if (pendingSize_ < 64) return;
    Hash(state_, pending_, 1, plain_);
    pendingSize_ = 0;
  }
  Hash(state_, bytes, size / 64, plain_);
  bytes += size / 64 * 64;
  pendingSize_ = size % 64;
  if (pendingSize_ != 0) std::memcpy(pending_, bytes, pendingSize_);
}

Sha256Digest Sha256Blocks::Final() noexcept {
  const std::uint64_t bits = total_ * 8;
  std::uint8_t tail[72] = {0x80};
  // The length must end a block: pad to 56 bytes past a block's start, then the 8 length bytes.
  const std::size_t padding = (pendingSize_ < 56 ? 56 : 120) - pendingSize_;
  for (int i = 0; i < 8; ++i) tail[padding + i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
  Update(tail, padding + 8);
  Sha256Digest digest;
  for (std::size_t i = 0; i < 8; ++i) {
    for (std::size_t j = 0; j < 4; ++j)
      digest[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
  }
  Reset();
  return digest;
}

}  // namespace wexo
