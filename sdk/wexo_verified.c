/* The installer a setup program opened against the digest record its loader handed on. The loader
 * holds its own file (readers only) until the setup program ends, but a folder of the path may
 * still be renamed under it; whatever file is then at the path, only the genuine one has the
 * record's digests. The parts are hashed through the handle that the library then reads them
 * through, which admits no writer, so what was checked is what is read. */
#include "wexo_verified.h"

#include <stdlib.h>
#include <string.h>

#include "wexo_layout.h"
#include "wexo_sha256.h"

#define HASH_PIECE 65536

static const uint8_t digest_signature[] = {WEXO_DIGEST_SIGNATURE_BYTES};

/* The record from its text: exactly WEXO_DIGEST_RECORD_SIZE bytes as lowercase hex digits. */
static int decode_record(const char* hex, uint8_t record[WEXO_DIGEST_RECORD_SIZE]) {
  size_t i;
  if (strlen(hex) != 2 * WEXO_DIGEST_RECORD_SIZE) return 0;
  for (i = 0; i < WEXO_DIGEST_RECORD_SIZE; ++i) {
    const int high = wexo_hex_value(hex[2 * i]), low = wexo_hex_value(hex[2 * i + 1]);
    if (high < 0 || low < 0) return 0;
    record[i] = (uint8_t)(high << 4 | low);
  }
  return memcmp(record + WEXO_DIGEST_SIGNATURE, digest_signature, sizeof digest_signature) == 0 &&
         wexo_load_u16(record + WEXO_DIGEST_VERSION) == WEXO_DIGEST_VERSION_1 &&
         wexo_load_u16(record + WEXO_DIGEST_COUNT) == WEXO_DIGEST_PARTS &&
         (wexo_load_u32(record + WEXO_DIGEST_PRESENT) & ~((1u << WEXO_DIGEST_PARTS) - 1)) == 0;
}

static wexo_error check_range(wexo_source* source, uint64_t offset, uint32_t size, const uint8_t* expected,
                              uint8_t* buffer) {
  wexo_sha256 hash;
  unsigned char digest[WEXO_SHA256_SIZE];
  uint32_t left = size;
  if (offset > source->size || size > source->size - offset) return WEXO_ERROR_NOT_VERIFIED;
  wexo_sha256_init(&hash);
  while (left > 0) {
    const size_t count = left < HASH_PIECE ? left : HASH_PIECE;
    const wexo_error e = wexo_source_read(source, offset, buffer, count);
    if (e != WEXO_OK) {
      wexo_sha256_final(&hash, digest);
      return e;
    }
    wexo_sha256_update(&hash, buffer, count);
    offset += count;
    left -= (uint32_t)count;
  }
  /* A system that failed to hash gives no digest, and no digest is no proof. */
  if (!wexo_sha256_final(&hash, digest)) return WEXO_ERROR_NOT_VERIFIED;
  return memcmp(digest, expected, WEXO_SHA256_SIZE) == 0 ? WEXO_OK : WEXO_ERROR_NOT_VERIFIED;
}

wexo_error wexo_check_verified_record(wexo_source* source, const wexo_index* index, const char* record_hex) {
  uint8_t record[WEXO_DIGEST_RECORD_SIZE];
  uint32_t present;
  uint8_t* buffer;
  unsigned part;
  wexo_error e = WEXO_OK;
  if (record_hex == NULL) return WEXO_OK;
  if (!decode_record(record_hex, record)) return WEXO_ERROR_NOT_VERIFIED;
  present = wexo_load_u32(record + WEXO_DIGEST_PRESENT);
  /* The index carries every offset the reader goes by: without its digest nothing is proven. */
  if ((present & 1u << WEXO_DIGEST_INDEX) == 0) return WEXO_ERROR_NOT_VERIFIED;
  buffer = (uint8_t*)malloc(HASH_PIECE);
  if (buffer == NULL) return WEXO_ERROR_MEMORY;
  for (part = 0; part < WEXO_DIGEST_PARTS && e == WEXO_OK; ++part) {
    uint64_t offset;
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
        offset = (uint64_t)index->disk_data_offset;
        break;
      default:
        continue; /* the setup program is the loader's to check: it is the program running */
    }
    e = check_range(source, offset, wexo_load_u32(record + WEXO_DIGEST_SIZES + 4 * part),
                    record + WEXO_DIGEST_VALUES + WEXO_SHA256_SIZE * part, buffer);
  }
  free(buffer);
  return e;
}

wexo_error wexo_check_verified(wexo_source* source, const wexo_index* index) {
  return wexo_check_verified_record(source, index, getenv(WEXO_DIGEST_ENVIRONMENT));
}
