/* The installer's bytes as the library reads them: a file opened for reading only, or a buffer in
 * memory. Reads are positional and exact; the size is taken once, at open. */
#ifndef WEXO_SOURCE_H
#define WEXO_SOURCE_H

#include <stddef.h>
#include <stdint.h>

#include "wexo_setup.h"

typedef struct wexo_source {
  const uint8_t* memory; /* set for a buffer in memory */
  uint64_t size;
  void* file; /* a HANDLE on Windows, a FILE* elsewhere */
} wexo_source;

/* Opens path (UTF-8) for reading; on Windows others may read it but not write or delete it while
 * it is open. WEXO_ERROR_OPEN when it cannot be opened or is no ordinary file; detail (detail_size
 * bytes, may be null) then says why, with the system's error text and number. */
wexo_error wexo_source_open_path(wexo_source* source, const char* path, char* detail, size_t detail_size);
void wexo_source_open_memory(wexo_source* source, const void* data, size_t size);
/* Exactly count bytes from offset; WEXO_ERROR_READ when they are not all there. */
wexo_error wexo_source_read(wexo_source* source, uint64_t offset, void* destination, size_t count);
void wexo_source_close(wexo_source* source);

/* Little-endian loads from a byte buffer. */
static inline uint32_t wexo_load_u32(const uint8_t* p) { return wexo_get_u32(p); }
static inline int32_t wexo_load_s32(const uint8_t* p) {
  const uint32_t u = wexo_load_u32(p);
  /* Converting an unsigned value above INT32_MAX is implementation-defined; this is not. */
  return u <= 0x7FFFFFFFu ? (int32_t)u : -(int32_t)(~u) - 1;
}
static inline uint16_t wexo_load_u16(const uint8_t* p) { return wexo_get_u16(p); }

#endif /* WEXO_SOURCE_H */
