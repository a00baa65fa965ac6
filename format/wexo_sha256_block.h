/* SHA-256's block functions and constants, in C99, for the stub's and sdk/'s own hashing of the
 * digest record's parts and a packed folder's files: on the processor's SHA instructions where it
 * has them (about ten times the plain form's speed), else plain. Each caller keeps its own
 * buffering and padding around them. */
#ifndef WEXO_SHA256_BLOCK_H
#define WEXO_SHA256_BLOCK_H

#include <stddef.h>
#include <stdint.h>

static const uint32_t wexo_sha256_initial[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                                0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};

static const uint32_t wexo_sha256_round[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u, 0xab1c5ed5u,
    0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu, 0x9bdc06a7u, 0xc19bf174u,
    0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu, 0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau,
    0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u, 0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u,
    0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu, 0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u,
    0xa2bfe8a1u, 0xa81a664bu, 0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u,
    0x19a4c116u, 0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u, 0xc67178f2u};

static inline uint32_t wexo_sha256_rotr(uint32_t x, unsigned n) { return (x >> n) | (x << (32u - n)); }

/* Folds one 64-byte block into state. */
static inline void wexo_sha256_block(uint32_t state[8], const unsigned char* p) {
  uint32_t w[64];
  uint32_t a, b, c, d, e, f, g, h;
  unsigned i;
  for (i = 0; i < 16; ++i) {
    w[i] = (uint32_t)p[4 * i] << 24 | (uint32_t)p[4 * i + 1] << 16 | (uint32_t)p[4 * i + 2] << 8 |
           (uint32_t)p[4 * i + 3];
  }
  for (i = 16; i < 64; ++i) {
    const uint32_t s0 = wexo_sha256_rotr(w[i - 15], 7) ^ wexo_sha256_rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = wexo_sha256_rotr(w[i - 2], 17) ^ wexo_sha256_rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  a = state[0], b = state[1], c = state[2], d = state[3];
  e = state[4], f = state[5], g = state[6], h = state[7];
  for (i = 0; i < 64; ++i) {
    const uint32_t t1 = h + (wexo_sha256_rotr(e, 6) ^ wexo_sha256_rotr(e, 11) ^ wexo_sha256_rotr(e, 25)) +
                        ((e & f) ^ (~e & g)) + wexo_sha256_round[i] + w[i];
    const uint32_t t2 = (wexo_sha256_rotr(a, 2) ^ wexo_sha256_rotr(a, 13) ^ wexo_sha256_rotr(a, 22)) +
                        ((a & b) ^ (a & c) ^ (b & c));
    h = g, g = f, f = e, e = d + t1;
    d = c, c = b, b = a, a = t1 + t2;
  }
  state[0] += a, state[1] += b, state[2] += c, state[3] += d;
  state[4] += e, state[5] += f, state[6] += g, state[7] += h;
}

#if (defined(__i386__) || defined(__x86_64__)) && (defined(__GNUC__) || defined(__clang__))
#define WEXO_SHA256_INSTRUCTIONS 1
#include <cpuid.h>
#include <immintrin.h>

/* Whether this processor runs the SHA instructions with SSSE3 and SSE4.1. */
static inline int wexo_processor_has_sha(void) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  int ssse3, sse41;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return 0;
  ssse3 = (c & bit_SSSE3) != 0, sse41 = (c & bit_SSE4_1) != 0;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return 0;
  return ssse3 && sse41 && (b & (1u << 29)) != 0;
}

/* Four rounds on the message words in w, scheduling ahead: the words of round group i + 1 get
 * their second step (next += alignr(w, prior, 4); msg2 with w) from group 3 to 14, and the words
 * of group i + 3 their first step (msg1) from group 1 to 12, so that each is ready when used. */
#define WEXO_SHA_ROUNDS(i, w, next, prior)                                                        \
  do {                                                                                            \
    __m128i m = _mm_add_epi32(w, _mm_loadu_si128((const __m128i*)(wexo_sha256_round + 4 * (i)))); \
    s1 = _mm_sha256rnds2_epu32(s1, s0, m);                                                        \
    if ((i) >= 3 && (i) <= 14) {                                                                  \
      next = _mm_add_epi32(next, _mm_alignr_epi8(w, prior, 4));                                   \
      next = _mm_sha256msg2_epu32(next, w);                                                       \
    }                                                                                             \
    m = _mm_shuffle_epi32(m, 0x0E);                                                               \
    s0 = _mm_sha256rnds2_epu32(s0, s1, m);                                                        \
    if ((i) >= 1 && (i) <= 12) prior = _mm_sha256msg1_epu32(prior, w);                            \
  } while (0)

/* A thread 32-bit Windows starts has its stack aligned to 4 bytes, and the vectors this spills want
 * 16: the function aligns its own frame (a function of other target features is never inlined
 * into its callers, so the frame stays its own). */
#if defined(__i386__)
#define WEXO_SHA256_OWN_FRAME __attribute__((force_align_arg_pointer))
#else
#define WEXO_SHA256_OWN_FRAME
#endif

/* Folds blocks 64-byte blocks into state on the instructions: only where wexo_processor_has_sha(). */
__attribute__((target("sha,sse4.1,ssse3"))) WEXO_SHA256_OWN_FRAME static inline void wexo_sha256_blocks_sha(
    uint32_t state[8], const unsigned char* data, size_t blocks) {
  const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  /* The instructions keep the state as ABEF and CDGH. */
  __m128i t = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)state), 0xB1);
  __m128i s1 = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)(state + 4)), 0x1B);
  __m128i s0 = _mm_alignr_epi8(t, s1, 8);
  s1 = _mm_blend_epi16(s1, t, 0xF0);
  for (; blocks != 0; --blocks, data += 64) {
    const __m128i abef = s0, cdgh = s1;
    __m128i w0 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)data), swap);
    __m128i w1 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 16)), swap);
    __m128i w2 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 32)), swap);
    __m128i w3 = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 48)), swap);
    /* Group i uses w[i % 4]; "next" is w[(i + 1) % 4] and "prior" w[(i + 3) % 4]. */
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
  _mm_storeu_si128((__m128i*)state, s0);
  _mm_storeu_si128((__m128i*)(state + 4), s1);
}
#undef WEXO_SHA_ROUNDS
#endif

#endif /* WEXO_SHA256_BLOCK_H */
