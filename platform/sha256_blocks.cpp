// SHA-256 on the SHA instructions, or in plain C++ without them: the block functions and the
// padding around them.
#include "platform/sha256_blocks.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#define WEXO_SHA_BLOCKS 1
#endif

namespace wexo {

namespace {

constexpr std::uint32_t kInitial[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// The round constants; aligned for the instructions' loads.
alignas(16) constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

#ifdef WEXO_SHA_BLOCKS

// Four rounds on the message words in w, scheduling ahead: the words of round group i + 1 get
// their second step (next += alignr(w, prior, 4); msg2 with w) from group 3 to 14, and the words
// of group i + 3 their first step (msg1) from group 1 to 12, so that each is ready when used.
#define WEXO_SHA_ROUNDS(i, w, next, prior)                                               \
  do {                                                                                   \
    __m128i m = _mm_add_epi32(w, _mm_load_si128(reinterpret_cast<const __m128i*>(kRound + 4 * (i)))); \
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
constexpr std::uint32_t Rotate(std::uint32_t x, int n) noexcept { return x >> n | x << (32 - n); }

void HashBlocksPlain(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks) noexcept {
  for (; blocks != 0; --blocks, data += 64) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
      w[i] = std::uint32_t{data[4 * i]} << 24 | std::uint32_t{data[4 * i + 1]} << 16 |
             std::uint32_t{data[4 * i + 2]} << 8 | data[4 * i + 3];
    }
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t t1 = h + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) + ((e & f) ^ (~e & g)) +
                               kRound[i] + w[i];
      const std::uint32_t t2 = (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
    }
    state[0] += a, state[1] += b, state[2] += c, state[3] += d;
    state[4] += e, state[5] += f, state[6] += g, state[7] += h;
  }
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
  std::memcpy(state_, kInitial, sizeof state_);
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
