#include "wexo_sha256.h"

#include <string.h>

#include "wexo_sha256_block.h"

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>

#include "wexo_system_library.h"

/* BCrypt's calls, from System32's bcrypt.dll: it is no KnownDLL, so an import by name would load
 * whatever bcrypt.dll lies beside the program. */
typedef NTSTATUS(WINAPI* open_provider_call)(BCRYPT_ALG_HANDLE*, LPCWSTR, LPCWSTR, ULONG);
typedef NTSTATUS(WINAPI* create_hash_call)(BCRYPT_ALG_HANDLE, BCRYPT_HASH_HANDLE*, PUCHAR, ULONG, PUCHAR,
                                           ULONG, ULONG);
typedef NTSTATUS(WINAPI* hash_data_call)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
typedef NTSTATUS(WINAPI* finish_hash_call)(BCRYPT_HASH_HANDLE, PUCHAR, ULONG, ULONG);
typedef NTSTATUS(WINAPI* destroy_hash_call)(BCRYPT_HASH_HANDLE);

typedef struct system_hash {
  BCRYPT_ALG_HANDLE algorithm; /* NULL: the plain form runs */
  create_hash_call create;
  hash_data_call data;
  finish_hash_call finish;
  destroy_hash_call destroy;
} system_hash;

static system_hash system_calls;
static INIT_ONCE system_once = INIT_ONCE_STATIC_INIT;

/* Once per process, whichever thread asks first; the others wait for its answer. The provider is
 * never closed: opening costs more than a hash. */
static BOOL CALLBACK open_system(PINIT_ONCE once, PVOID parameter, PVOID* context) {
  const HMODULE module = wexo_system_library(L"bcrypt.dll");
  const open_provider_call open = (open_provider_call)wexo_system_call(module, "BCryptOpenAlgorithmProvider");
  system_hash found;
  (void)once, (void)parameter, (void)context;
  found.algorithm = NULL;
  found.create = (create_hash_call)wexo_system_call(module, "BCryptCreateHash");
  found.data = (hash_data_call)wexo_system_call(module, "BCryptHashData");
  found.finish = (finish_hash_call)wexo_system_call(module, "BCryptFinishHash");
  found.destroy = (destroy_hash_call)wexo_system_call(module, "BCryptDestroyHash");
  if (open != NULL && found.create != NULL && found.data != NULL && found.finish != NULL &&
      found.destroy != NULL && open(&found.algorithm, BCRYPT_SHA256_ALGORITHM, NULL, 0) >= 0) {
    system_calls = found;
  }
  return TRUE;
}

static const system_hash* system_algorithm(void) {
  InitOnceExecuteOnce(&system_once, open_system, NULL, NULL);
  return system_calls.algorithm != NULL ? &system_calls : NULL;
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
  /* The processor's instructions are the fastest there is; the system's hash (which Wine does in
   * plain C at a third of their speed) is for a processor without them. */
  if (!hash->instructions) {
    const system_hash* calls = system_algorithm();
    BCRYPT_HASH_HANDLE handle = NULL;
    if (calls != NULL && calls->create(calls->algorithm, &handle, NULL, 0, NULL, 0, 0) >= 0) {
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
    if (system_calls.data((BCRYPT_HASH_HANDLE)hash->system, (PUCHAR)bytes, piece, 0) < 0) {
      /* The plain form cannot resume what the system took, so no digest can be given. */
      system_calls.destroy((BCRYPT_HASH_HANDLE)hash->system);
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
    NTSTATUS status = system_calls.finish((BCRYPT_HASH_HANDLE)hash->system, digest, WEXO_SHA256_SIZE, 0);
    system_calls.destroy((BCRYPT_HASH_HANDLE)hash->system);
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
