#include "wexo_sha256.h"

#include <string.h>

#include "wexo_sha256_block.h"

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#endif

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

#ifdef WEXO_SHA256_INSTRUCTIONS
/* Asked once: the question traps to the hypervisor on a virtual machine, which made it cost more
 * than hashing a small file. (The builtins are there wherever the instructions are used.) */
static int processor_has_sha(void) {
  static int known; /* 0 not yet asked, 1 no, 2 yes */
  int answer = __atomic_load_n(&known, __ATOMIC_RELAXED);
  if (answer == 0) {
    answer = wexo_processor_has_sha() ? 2 : 1;
    __atomic_store_n(&known, answer, __ATOMIC_RELAXED);
  }
  return answer == 2;
}
#endif

void wexo_sha256_init(wexo_sha256* hash) {
  memcpy(hash->state, wexo_sha256_initial, sizeof wexo_sha256_initial);
  hash->length = 0;
  hash->used = 0;
  hash->system = NULL;
  hash->failed = 0;
#ifdef WEXO_SHA256_INSTRUCTIONS
  hash->instructions = processor_has_sha();
#else
  hash->instructions = 0;
#endif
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

/* On the processor's SHA instructions where it has them: the tool's verify hashes every file of a
 * folder through here on the host. */
static void hash_blocks(wexo_sha256* hash, const unsigned char* data, size_t blocks) {
#ifdef WEXO_SHA256_INSTRUCTIONS
  if (hash->instructions) {
    wexo_sha256_blocks_sha(hash->state, data, blocks);
    return;
  }
#endif
  for (; blocks != 0; --blocks, data += 64) wexo_sha256_block(hash->state, data);
}

static void plain_update(wexo_sha256* hash, const unsigned char* bytes, size_t size) {
  hash->length += size;
  if (hash->used != 0) {
    const size_t take = size < 64 - hash->used ? size : 64 - hash->used;
    memcpy(hash->block + hash->used, bytes, take);
    hash->used += take, bytes += take, size -= take;
    if (hash->used < 64) return;
    hash_blocks(hash, hash->block, 1);
    hash->used = 0;
  }
  hash_blocks(hash, bytes, size / 64);
  bytes += size / 64 * 64, size %= 64;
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
