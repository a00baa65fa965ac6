/* The chunked block reader of the library: a block's plain data in order, each chunk's CRC-32
 * checked before any of its bytes is used, bounded by the region the index gives the block. */
#ifndef WEXO_BLOCK_H
#define WEXO_BLOCK_H

#include <stddef.h>
#include <stdint.h>
#include <zlib.h>

#include "wexo_source.h"

typedef struct wexo_block {
  wexo_source* source;
  const char* name;  /* "messages block", "setup data block": for the detail text */
  wexo_error damage; /* the code a damaged block is reported with */
  char* detail;      /* where the detail text goes, detail_size bytes */
  size_t detail_size;
  uint64_t start;      /* the block header's offset */
  uint64_t end;        /* the offset right behind the block */
  uint64_t next_chunk; /* the offset of the next chunk's CRC */
  uint32_t packed_size;
  uint32_t plain_size;
  uint32_t input_left; /* block data bytes not yet read from the file */
  uint32_t produced;   /* plain bytes handed out so far */
  uint32_t chunk;      /* chunks read so far */
  int deflated;
  int stream_live;   /* inflateInit succeeded and inflateEnd is due */
  int ended;         /* the data is used up (stored) or the zlib stream ended (deflated) */
  wexo_error failed; /* the first error a read met; every later read gives it again */
  uint8_t in[WEXO_CHUNK_SIZE];
  const uint8_t* next_in;
  uint32_t avail_in;
  z_stream z;
} wexo_block;

/* Reads and checks the header at start; the block must end at or before limit. Sets block->end. */
wexo_error wexo_block_open(wexo_block* block, wexo_source* source, uint64_t start, uint64_t limit);
/* Up to count further plain bytes into destination; *got < count only at the end of the data.
 * The read that reaches plain_size checks the end before it returns: the zlib stream must have
 * ended with all of the block's data used (every chunk's CRC checked) and exactly plain_size
 * bytes produced. On error *got is 0 and the error sticks. */
wexo_error wexo_block_read(wexo_block* block, void* destination, size_t count, size_t* got);
/* Exactly count further plain bytes, or the block's damage code. */
wexo_error wexo_block_read_exact(wexo_block* block, void* destination, size_t count);
void wexo_block_close(wexo_block* block);

#endif /* WEXO_BLOCK_H */
