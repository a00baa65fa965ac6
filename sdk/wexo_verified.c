/* The installer a setup program opened against the digest record its loader handed on. The loader
 * holds its own file (readers only) until the setup program ends, but a folder of the path may
 * still be renamed under it; whatever file is then at the path, only the genuine one has the
 * record's digests. The parts are hashed through the handle that the library then reads them
 * through, which admits no writer, so what was checked is what is read. */
#include "wexo_verified.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wexo_layout.h"
#include "wexo_rules.h"
#include "wexo_sha256.h"

#define HASH_PIECE 65536

/* The record from its text: exactly WEXO_DIGEST_RECORD_SIZE bytes as lowercase hex digits, a
 * record of version 1. */
static int decode_record(const char* hex, uint8_t bytes[WEXO_DIGEST_RECORD_SIZE],
                         wexo_digest_record* record) {
  return wexo_hex_decode(hex, strlen(hex), bytes, WEXO_DIGEST_RECORD_SIZE) &&
         wexo_digest_record_decode(bytes, WEXO_DIGEST_RECORD_SIZE, record) == WEXO_DIGEST_RECORD_FILLED;
}

static wexo_error refuse(char* detail, size_t detail_size, wexo_error error, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(detail, detail_size, format, arguments);
  va_end(arguments);
  return error;
}

/* The range's SHA-256 against expected: WEXO_OK, a read or memory code, or -1 when it differs. The
 * system's hash failing gives no digest, and no digest is no proof: that counts as differing too,
 * with *no_hash set to say why. */
static int hash_range(wexo_source* source, uint64_t offset, uint32_t size, const uint8_t* expected,
                      uint8_t* buffer, int* no_hash) {
  wexo_sha256 hash;
  unsigned char digest[WEXO_SHA256_SIZE];
  uint32_t left = size;
  *no_hash = 0;
  wexo_sha256_init(&hash);
  while (left > 0) {
    const size_t count = left < HASH_PIECE ? left : HASH_PIECE;
    const wexo_error e = wexo_source_read(source, offset, buffer, count);
    if (e != WEXO_OK) {
      wexo_sha256_final(&hash, digest);
      return (int)e;
    }
    wexo_sha256_update(&hash, buffer, count);
    offset += count;
    left -= (uint32_t)count;
  }
  if (!wexo_sha256_final(&hash, digest)) {
    *no_hash = 1;
    return -1;
  }
  return memcmp(digest, expected, WEXO_SHA256_SIZE) == 0 ? (int)WEXO_OK : -1;
}

wexo_error wexo_check_verified_record(wexo_source* source, const wexo_index* index, const char* record_hex,
                                      int skip_installation_data, char* detail, size_t detail_size) {
  uint8_t bytes[WEXO_DIGEST_RECORD_SIZE];
  wexo_digest_record record;
  uint32_t present;
  uint8_t* buffer;
  unsigned part;
  wexo_error e = WEXO_OK;
  if (record_hex == NULL) return WEXO_OK;
  if (!decode_record(record_hex, bytes, &record))
    return refuse(detail, detail_size, WEXO_ERROR_NOT_VERIFIED,
                  "the digest record in %s is not %d bytes of a record as lowercase hexadecimal digits",
                  WEXO_DIGEST_ENVIRONMENT, WEXO_DIGEST_RECORD_SIZE);
  present = record.present;
  /* The index carries every offset the reader goes by: without its digest nothing is proven. */
  if ((present & 1u << WEXO_DIGEST_INDEX) == 0)
    return refuse(detail, detail_size, WEXO_ERROR_NOT_VERIFIED,
                  "the digest record in %s holds no digest of the index", WEXO_DIGEST_ENVIRONMENT);
  buffer = (uint8_t*)malloc(HASH_PIECE);
  if (buffer == NULL)
    return refuse(detail, detail_size, WEXO_ERROR_MEMORY, "out of memory for hashing the installer's parts");
  /* In the record's order, so the index and the blocks, which the loader compared before it started
   * this program, are known sound before the installation data is judged. */
  for (part = 0; part < WEXO_DIGEST_PARTS && e == WEXO_OK; ++part) {
    uint64_t offset;
    uint32_t size;
    int no_hash, outcome;
    if ((present & 1u << part) == 0) continue;
    switch (part) {
      case WEXO_DIGEST_INDEX:
        offset = (uint64_t)index->index_offset;
        break;
      case WEXO_DIGEST_MESSAGES:
        offset = (uint64_t)index->messages_offset;
        break;
      case WEXO_DIGEST_SETUP_DATA:
        offset = (uint64_t)index->setup_data_offset;
        break;
      case WEXO_DIGEST_INSTALLATION_DATA:
        if (skip_installation_data) continue;
        offset = (uint64_t)index->disk_data_offset;
        break;
      default:
        continue; /* the setup program is the loader's to check: it is the program running */
    }
    size = record.sizes[part];
    if (offset > source->size || size > source->size - offset) {
      e = refuse(
          detail, detail_size, WEXO_ERROR_NOT_VERIFIED,
          "the %s the loader checked covers %lu bytes at offset %llu, past the end of this file: the file at "
          "the installer's path is another one",
          wexo_digest_part_names[part], (unsigned long)size, (unsigned long long)offset);
      break;
    }
    outcome = hash_range(source, offset, size, record.digests + WEXO_SHA256_SIZE * part, buffer, &no_hash);
    if (outcome > 0) {
      e = refuse(detail, detail_size, (wexo_error)outcome, "the %s at offset %llu cannot be read: %s",
                 wexo_digest_part_names[part], (unsigned long long)offset,
                 wexo_error_text((wexo_error)outcome));
    } else if (outcome < 0 && no_hash) {
      e = refuse(detail, detail_size, WEXO_ERROR_NOT_VERIFIED,
                 "the system's SHA-256 failed, so the %s cannot be compared with the loader's digest record",
                 wexo_digest_part_names[part]);
    } else if (outcome < 0 && part == WEXO_DIGEST_INSTALLATION_DATA) {
      /* The loader never reads these bytes, and every part it did compare has its digest still. */
      e = refuse(
          detail, detail_size, WEXO_ERROR_DATA,
          "the installation data at offset %llu is damaged: it does not have the SHA-256 of the loader's "
          "digest record, though the index, the messages block and the setup data have theirs",
          (unsigned long long)offset);
    } else if (outcome < 0) {
      e = refuse(detail, detail_size, WEXO_ERROR_NOT_VERIFIED,
                 "the %s at offset %llu is not the one the loader checked (another SHA-256): the file at the "
                 "installer's path is another one",
                 wexo_digest_part_names[part], (unsigned long long)offset);
    }
  }
  free(buffer);
  return e;
}

wexo_error wexo_check_verified(wexo_source* source, const wexo_index* index, int skip_installation_data,
                               char* detail, size_t detail_size) {
  return wexo_check_verified_record(source, index, getenv(WEXO_DIGEST_ENVIRONMENT), skip_installation_data,
                                    detail, detail_size);
}
