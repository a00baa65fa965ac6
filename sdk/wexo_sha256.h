/* SHA-256 for setup programs: BCrypt on Windows where it answers, a C99 implementation otherwise
 * (and on other systems), on the processor's SHA instructions where it has them. The digests of
 * the installation data's manifest are SHA-256. */
#ifndef WEXO_SHA256_H
#define WEXO_SHA256_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WEXO_SHA256_SIZE 32

typedef struct wexo_sha256 {
  void* system;     /* the BCrypt hash, or NULL when the plain form runs */
  int failed;       /* the system failed mid-way: no digest can be given */
  int instructions; /* the plain form runs on the processor's SHA instructions */
  uint32_t state[8];
  uint64_t length; /* bytes taken so far */
  unsigned char block[64];
  size_t used; /* bytes waiting in block */
} wexo_sha256;

/* Starts a digest. */
void wexo_sha256_init(wexo_sha256* hash);
/* Takes size bytes; any pieces give the same digest. */
void wexo_sha256_update(wexo_sha256* hash, const void* data, size_t size);
/* Writes the digest and releases what init took; init again to reuse the object. Returns 1, or 0
 * (and a digest of zeros) when the system's hash failed, which no caller may take for a match. */
int wexo_sha256_final(wexo_sha256* hash, unsigned char digest[WEXO_SHA256_SIZE]);
/* The digest of one buffer; returns as wexo_sha256_final. */
int wexo_sha256_of(const void* data, size_t size, unsigned char digest[WEXO_SHA256_SIZE]);

#ifdef __cplusplus
}
#endif

#endif /* WEXO_SHA256_H */
