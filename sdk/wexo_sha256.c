#include "wexo_sha256.h"

#include <string.h>

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#endif

static const uint32_t k_round[64] = {
    0x428a2f98u, 0x71374491u, 0xb5c0fbcfu, 0xe9b5dba5u, 0x3956c25bu, 0x59f111f1u, 0x923f82a4u,
    0xab1c5ed5u, 0xd807aa98u, 0x12835b01u, 0x243185beu, 0x550c7dc3u, 0x72be5d74u, 0x80deb1feu,
    0x9bdc06a7u, 0xc19bf174u, 0xe49b69c1u, 0xefbe4786u, 0x0fc19dc6u, 0x240ca1ccu, 0x2de92c6fu,
    0x4a7484aau, 0x5cb0a9dcu, 0x76f988dau, 0x983e5152u, 0xa831c66du, 0xb00327c8u, 0xbf597fc7u,
    0xc6e00bf3u, 0xd5a79147u, 0x06ca6351u, 0x14292967u, 0x27b70a85u, 0x2e1b2138u, 0x4d2c6dfcu,
    0x53380d13u, 0x650a7354u, 0x766a0abbu, 0x81c2c92eu, 0x92722c85u, 0xa2bfe8a1u, 0xa81a664bu,
    0xc24b8b70u, 0xc76c51a3u, 0xd192e819u, 0xd6990624u, 0xf40e3585u, 0x106aa070u, 0x19a4c116u,
    0x1e376c08u, 0x2748774cu, 0x34b0bcb5u, 0x391c0cb3u, 0x4ed8aa4au, 0x5b9cca4fu, 0x682e6ff3u,
    0x748f82eeu, 0x78a5636fu, 0x84c87814u, 0x8cc70208u, 0x90befffau, 0xa4506cebu, 0xbef9a3f7u,
    0xc67178f2u};

static uint32_t rotr(uint32_t x, unsigned n) { return (x >> n) | (x << (32u - n)); }

static void compress(uint32_t state[8], const unsigned char* p) {
  uint32_t w[64];
  uint32_t a, b, c, d, e, f, g, h;
  unsigned i;
  for (i = 0; i < 16; ++i) {
    w[i] = (uint32_t)p[4 * i] << 24 | (uint32_t)p[4 * i + 1] << 16 | (uint32_t)p[4 * i + 2] << 8 |
           (uint32_t)p[4 * i + 3];
  }
  for (i = 16; i < 64; ++i) {
    const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  a = state[0], b = state[1], c = state[2], d = state[3];
  e = state[4], f = state[5], g = state[6], h = state[7];
  for (i = 0; i < 64; ++i) {
    const uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) +
                        k_round[i] + w[i];
    const uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g, g = f, f = e, e = d + t1;
    d = c, c = b, b = a, a = t1 + t2;
  }
  state[0] += a, state[1] += b, state[2] += c, state[3] += d;
  state[4] += e, state[5] += f, state[6] += g, state[7] += h;
}

#ifdef _WIN32
/* The provider is opened once per process and never closed: opening costs more than a hash. */
static BCRYPT_ALG_HANDLE system_algorithm(void) {
  static BCRYPT_ALG_HANDLE algorithm = NULL;
  static int tried = 0;
  if (!tried) {
    tried = 1;
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, NULL, 0) < 0) {
      algorithm = NULL;
    }
  }
  return algorithm;
}
#endif

void wexo_sha256_init(wexo_sha256* hash) {
  static const uint32_t initial[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                      0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};
  memcpy(hash->state, initial, sizeof initial);
  hash->length = 0;
  hash->used = 0;
  hash->system = NULL;
  hash->failed = 0;
#ifdef _WIN32
  {
    BCRYPT_ALG_HANDLE algorithm = system_algorithm();
    BCRYPT_HASH_HANDLE handle = NULL;
    if (algorithm != NULL && BCryptCreateHash(algorithm, &handle, NULL, 0, NULL, 0, 0) >= 0) {
      hash->system = handle;
    }
  }
#endif
}

static void plain_update(wexo_sha256* hash, const unsigned char* bytes, size_t size) {
  hash->length += size;
  if (hash->used != 0) {
    const size_t take = size < 64 - hash->used ? size : 64 - hash->used;
    memcpy(hash->block + hash->used, bytes, take);
    hash->used += take, bytes += take, size -= take;
    if (hash->used < 64) return;
    compress(hash->state, hash->block);
    hash->used = 0;
  }
  for (; size >= 64; bytes += 64, size -= 64) compress(hash->state, bytes);
  memcpy(hash->block, bytes, size);
  hash->used = size;
}

void wexo_sha256_update(wexo_sha256* hash, const void* data, size_t size) {
  const unsigned char* bytes = (const unsigned char*)data;
#ifdef _WIN32
  while (hash->system != NULL && size != 0) {
    const ULONG piece = size > 0x40000000u ? 0x40000000u : (ULONG)size;
    if (BCryptHashData((BCRYPT_HASH_HANDLE)hash->system, (PUCHAR)bytes, piece, 0) < 0) {
      /* The plain form cannot resume what the system took, so no digest can be given. */
      BCryptDestroyHash((BCRYPT_HASH_HANDLE)hash->system);
      hash->system = NULL;
      hash->failed = 1;
      return;
    }
    bytes += piece, size -= piece;
  }
  if (hash->system != NULL) return;
#endif
  if (size != 0 && !hash->failed) plain_update(hash, bytes, size);
}

int wexo_sha256_final(wexo_sha256* hash, unsigned char digest[WEXO_SHA256_SIZE]) {
  unsigned char tail[72];
  size_t pad, i;
  uint64_t bits;
#ifdef _WIN32
  if (hash->system != NULL) {
    NTSTATUS status = BCryptFinishHash((BCRYPT_HASH_HANDLE)hash->system, digest, WEXO_SHA256_SIZE, 0);
    BCryptDestroyHash((BCRYPT_HASH_HANDLE)hash->system);
    hash->system = NULL;
    if (status >= 0) return 1;
    hash->failed = 1;
  }
#endif
  if (hash->failed) {
    memset(digest, 0, WEXO_SHA256_SIZE);
    return 0;
  }
  bits = hash->length * 8u;
  pad = (hash->used < 56 ? 56 : 120) - hash->used;
  memset(tail, 0, sizeof tail);
  tail[0] = 0x80;
  for (i = 0; i < 8; ++i) tail[pad + i] = (unsigned char)(bits >> (56 - 8 * i));
  plain_update(hash, tail, pad + 8);
  for (i = 0; i < 8; ++i) {
    digest[4 * i] = (unsigned char)(hash->state[i] >> 24);
    digest[4 * i + 1] = (unsigned char)(hash->state[i] >> 16);
    digest[4 * i + 2] = (unsigned char)(hash->state[i] >> 8);
    digest[4 * i + 3] = (unsigned char)hash->state[i];
  }
  return 1;
}

int wexo_sha256_of(const void* data, size_t size, unsigned char digest[WEXO_SHA256_SIZE]) {
  wexo_sha256 hash;
  wexo_sha256_init(&hash);
  wexo_sha256_update(&hash, data, size);
  return wexo_sha256_final(&hash, digest);
}
