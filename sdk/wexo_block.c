/* Chunked blocks: a 12-byte header, then the data (stored, or one zlib stream) in chunks of at
 * most 4096 bytes, each behind the CRC-32 of its bytes. */
#include "wexo_block.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

static wexo_error damaged(wexo_block* block, const char* format, ...) {
  if (block->detail != NULL && block->detail_size > 0) {
    char what[160];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(what, sizeof what, format, arguments);
    va_end(arguments);
    snprintf(block->detail, block->detail_size, "%s at offset %llu: %s", block->name,
             (unsigned long long)block->start, what);
  }
  return block->damage;
}

static uint32_t crc_of(const uint8_t* data, uint32_t count) {
  return (uint32_t)crc32(crc32(0L, Z_NULL, 0), data, (uInt)count);
}

wexo_error wexo_block_open(wexo_block* block, wexo_source* source, uint64_t start, uint64_t limit) {
  block->source = source;
  block->start = start;
  block->end = start;
  block->produced = 0;
  block->chunk = 0;
  block->stream_live = 0;
  block->ended = 0;
  block->failed = WEXO_OK;
  block->next_in = block->in;
  block->avail_in = 0;
  if (limit > source->size || start > limit || limit - start < WEXO_BLOCK_HEADER_SIZE)
    return damaged(block, "no room for the block header");
  uint8_t header[WEXO_BLOCK_HEADER_SIZE];
  const wexo_error read = wexo_source_read(source, start, header, sizeof header);
  if (read != WEXO_OK) return read;
  /* The sizes are trusted only once the CRC over them, as stored, matches. */
  if (!wexo_block_header_sound(header, crc_of)) return damaged(block, "the header fails its CRC-32 check");
  const wexo_block_header h = wexo_block_header_decode(header);
  block->packed_size = h.packed_size;
  block->plain_size = h.plain_size;
  block->deflated = wexo_block_is_deflated(h.packed_size);
  block->input_left = wexo_block_data_size(h.packed_size, h.plain_size);
  block->end = start + wexo_block_extent(block->input_left);
  block->next_chunk = start + WEXO_BLOCK_HEADER_SIZE;
  if (block->end > limit) return damaged(block, "the block reaches past its part of the file");
  if (block->deflated) {
    memset(&block->z, 0, sizeof block->z);
    const int r = inflateInit(&block->z);
    if (r == Z_MEM_ERROR) return WEXO_ERROR_MEMORY;
    if (r != Z_OK) return WEXO_ERROR_ZLIB;
    block->stream_live = 1;
  }
  return WEXO_OK;
}

static wexo_error next_chunk(wexo_block* block) {
  const uint32_t n = wexo_block_chunk_length(block->input_left);
  uint8_t crc[WEXO_CHUNK_CRC_SIZE];
  wexo_error e = wexo_source_read(block->source, block->next_chunk, crc, sizeof crc);
  if (e == WEXO_OK)
    e = wexo_source_read(block->source, block->next_chunk + WEXO_CHUNK_CRC_SIZE, block->in, n);
  if (e != WEXO_OK) return e;
  ++block->chunk;
  if (!wexo_chunk_sound(crc, block->in, n, crc_of))
    return damaged(block, "chunk %lu fails its CRC-32 check", (unsigned long)block->chunk);
  block->next_chunk += WEXO_CHUNK_CRC_SIZE + n;
  block->input_left -= n;
  block->next_in = block->in;
  block->avail_in = n;
  return WEXO_OK;
}

/* The end of the data: whatever the header promised must have been delivered, and nothing more. */
static wexo_error check_end(wexo_block* block) {
  if (block->input_left != 0 || block->avail_in != 0)
    return damaged(block, "data stands behind the end of the zlib stream");
  if (block->produced != block->plain_size)
    return damaged(block, "it holds %lu plain bytes, its header says %lu", (unsigned long)block->produced,
                   (unsigned long)block->plain_size);
  return WEXO_OK;
}

static wexo_error read_some(wexo_block* block, void* destination, size_t count, size_t* got) {
  uint8_t* to = (uint8_t*)destination;
  *got = 0;
  /* The read that reaches PlainSize goes on to the end of the data, so that it never hands out
   * the last bytes of a block whose last chunk or checksum is damaged. */
  while (*got < count || block->produced == block->plain_size) {
    if (block->avail_in == 0 && block->input_left > 0) {
      const wexo_error e = next_chunk(block);
      if (e != WEXO_OK) return e;
    }
    size_t room = count - *got;
    /* Never more than the header promised: a stream that would run longer is damaged. */
    const uint32_t promised = block->plain_size - block->produced;
    if (room > promised) room = promised;
    if (room > 0x40000000u) room = 0x40000000u;
    if (block->ended) return check_end(block);
    if (!block->deflated) {
      if (block->avail_in == 0) {
        block->ended = 1;
        return check_end(block);
      }
      const uint32_t k = room < block->avail_in ? (uint32_t)room : block->avail_in;
      if (k == 0) return check_end(block);
      memcpy(to + *got, block->next_in, k);
      block->next_in += k;
      block->avail_in -= k;
      block->produced += k;
      *got += k;
      continue;
    }
    /* One spare byte past the promise lets a stream that runs long show itself. */
    uint8_t spare;
    const int probing = room == 0;
    block->z.next_in = (Bytef*)block->next_in;
    block->z.avail_in = block->avail_in;
    block->z.next_out = probing ? &spare : to + *got;
    block->z.avail_out = probing ? 1u : (uInt)room;
    const int r = inflate(&block->z, Z_NO_FLUSH);
    const uint32_t made = (probing ? 1u : (uint32_t)room) - block->z.avail_out;
    block->next_in = block->z.next_in;
    block->avail_in = block->z.avail_in;
    if (probing && made > 0) return damaged(block, "the zlib stream holds more than the header says");
    block->produced += made;
    *got += made;
    if (r == Z_STREAM_END) {
      block->ended = 1;
    } else if (r == Z_DATA_ERROR || r == Z_NEED_DICT) {
      return damaged(block, "the zlib stream is damaged (%s)",
                     block->z.msg != NULL ? block->z.msg : "no detail");
    } else if (r == Z_BUF_ERROR) {
      /* No progress was possible: unless another chunk waits, the stream ends before its end. */
      if (block->avail_in != 0 || block->input_left == 0)
        return damaged(block, "the zlib stream is cut short");
    } else if (r == Z_MEM_ERROR) {
      return WEXO_ERROR_MEMORY;
    } else if (r != Z_OK) {
      return WEXO_ERROR_ZLIB;
    }
  }
  return WEXO_OK;
}

wexo_error wexo_block_read(wexo_block* block, void* destination, size_t count, size_t* got) {
  *got = 0;
  if (block->failed != WEXO_OK) return block->failed;
  const wexo_error e = read_some(block, destination, count, got);
  if (e != WEXO_OK) {
    *got = 0;
    block->failed = e;
  }
  return e;
}

wexo_error wexo_block_read_exact(wexo_block* block, void* destination, size_t count) {
  size_t got = 0;
  const wexo_error e = wexo_block_read(block, destination, count, &got);
  if (e != WEXO_OK) return e;
  return got == count ? WEXO_OK : damaged(block, "it ends inside a record");
}

void wexo_block_close(wexo_block* block) {
  if (block->stream_live) inflateEnd(&block->z);
  block->stream_live = 0;
}
