// SHA-256 on the SHA instructions, or in plain C++ without them: the block functions and the
// padding around them.
#include "platform/sha256_blocks.h"

#include <cstring>

#include "format/wexo_sha256_block.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define WEXO_SHA_BLOCKS 1
#endif

namespace wexo {

namespace {

#ifdef WEXO_SHA_BLOCKS

// Four rounds on the message words in w, scheduling ahead: the words of round group i + 1 get
// their second step (next += alignr(w, prior, 4); msg2 with w) from group 3 to 14, and the words
// of group i + 3 their first step (msg1) from group 1 to 12, so that each is ready when used.
#define WEXO_SHA_ROUNDS(i, w, next, prior)                                               \
  do {                                                                                   \
    __m128i m = _mm_add_epi32(w, _mm_loadu_si128(reinterpret_cast<const __m128i*>(wexo_sha256_round + 4 * (i)))); \
    s1 = _mm_sha256rnds2_epu32(s1, s0, m);                                               \
    if ((i) >= 3 && (i) <= 14) {                                                         \
      next = _mm_add_epi32(next, _mm_alignr_epi8(w, prior, 4));                          \
      next = _mm_sha256msg2_epu32(next, w);                                              \
    }                                                                                    \
    m = _mm_shuffle_epi32(m, 0x0E);                                                      \
    s0 = _mm_sha256rnds2_epu32(s0, s1, m);                                               \
    if ((i) >= 1 && (i) <= 12) prior = _mm_sha256msg1_epu32(prior, w);                   \
  } while (false)

__attribute__((target("sha,sse4.1,ssse3"))) void HashBlocks(std::uint32_t state[8], const std::uint8_t* data,
                                                            std::size_t blocks) noexcept {
  const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  // The instructions keep the state as ABEF and CDGH.
  __m128i t = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
  __m128i s1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
  __m128i s0 = _mm_alignr_epi8(t, s1, 8);
  s1 = _mm_blend_epi16(s1, t, 0xF0);
  for (; blocks != 0; --blocks, data += 64) {
    const __m128i abef = s0, cdgh = s1;
    __m128i w0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data)), swap);
    __m128i w1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16)), swap);
    __m128i w2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 32)), swap);
    __m128i w3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 48)), swap);
    // Group i uses w[i % 4]; "next" is w[(i + 1) % 4] and "prior" w[(i + 3) % 4].
    WEXO_SHA_ROUNDS(0, w0, w1, w3);
    WEXO_SHA_ROUNDS(1, w1, w2, w0);
    WEXO_SHA_ROUNDS(2, w2, w3, w1);
    WEXO_SHA_ROUNDS(3, w3, w0, w2);
    WEXO_SHA_ROUNDS(4, w0, w1, w3);
    WEXO_SHA_ROUNDS(5, w1, w2, w0);
    WEXO_SHA_ROUNDS(6, w2, w3, w1);
    WEXO_SHA_ROUNDS(7, w3, w0, w2);
    WEXO_SHA_ROUNDS(8, w0, w1, w3);
    WEXO_SHA_ROUNDS(9, w1, w2, w0);
    WEXO_SHA_ROUNDS(10, w2, w3, w1);
    WEXO_SHA_ROUNDS(11, w3, w0, w2);
    WEXO_SHA_ROUNDS(12, w0, w1, w3);
    WEXO_SHA_ROUNDS(13, w1, w2, w0);
    WEXO_SHA_ROUNDS(14, w2, w3, w1);
    WEXO_SHA_ROUNDS(15, w3, w0, w2);
    s0 = _mm_add_epi32(s0, abef);
    s1 = _mm_add_epi32(s1, cdgh);
  }
  t = _mm_shuffle_epi32(s0, 0x1B);
  s1 = _mm_shuffle_epi32(s1, 0xB1);
  s0 = _mm_blend_epi16(t, s1, 0xF0);
  s1 = _mm_alignr_epi8(s1, t, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), s0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), s1);
}
#undef WEXO_SHA_ROUNDS
#endif

// The plain form, for processors without the instructions.
void HashBlocksPlain(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks) noexcept {
  for (; blocks != 0; --blocks, data += 64) wexo_sha256_block(state, data);
}

void Hash(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks, bool plain) noexcept {
#ifdef WEXO_SHA_BLOCKS
  // Asked once: the processor does not change while the program runs.
  static const bool instructions = ProcessorHasSha();
  if (instructions && !plain) return HashBlocks(state, data, blocks);
#else
  (void)plain;
#endif
  HashBlocksPlain(state, data, blocks);
}

}  // namespace

bool ProcessorHasSha() noexcept {
#ifdef WEXO_SHA_BLOCKS
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  const bool ssse3 = (c & bit_SSSE3) != 0, sse41 = (c & bit_SSE4_1) != 0;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return ssse3 && sse41 && (b & (1u << 29)) != 0;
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
    for (std::size_t j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<std::uint8_t>(state_[i] >> (24 - 8 * j));
  }
  Reset();
  return digest;
}

}  // namespace wexo
