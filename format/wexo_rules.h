/* The rules of the layout that more than one reader applies, as C99 static inline functions over
 * the facts of wexo_layout.h: lowercase hex, a chunked block's extent and checks, the walk of the
 * messages file's entries, the walk of a counted record, the digest record's decoding, and the
 * form of the hand-off line. The loader's
 * C++ readers, the tool and the library for setup programs (sdk/) all call these, so that each
 * formula is written once. Nothing here allocates, raises or reads outside the bytes it is given. */
#ifndef WEXO_RULES_H
#define WEXO_RULES_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "wexo_layout.h"

/* Little-endian loads, as every integer of the file is stored. */
static inline uint16_t wexo_get_u16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }
static inline uint32_t wexo_get_u32(const uint8_t* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

/* Lowercase hexadecimal, as the digest record travels in WEXO_DIGEST_ENVIRONMENT and as the tool
 * shows a SHA-256: the digit of a value below 16, and the value of a digit (-1 for anything else,
 * uppercase included). */
static inline char wexo_hex_digit(unsigned value) { return "0123456789abcdef"[value & 15u]; }
static inline int wexo_hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

/* n bytes from 2n lowercase hexadecimal digits (text holds exactly text_length characters): 1, or
 * 0 for another length or any other character, out then partly written. */
static inline int wexo_hex_decode(const char* text, size_t text_length, uint8_t* out, size_t n) {
  size_t i;
  if (text_length != 2 * n) return 0;
  for (i = 0; i < n; ++i) {
    const int high = wexo_hex_value(text[2 * i]), low = wexo_hex_value(text[2 * i + 1]);
    if (high < 0 || low < 0) return 0;
    out[i] = (uint8_t)(high << 4 | low);
  }
  return 1;
}

/* --- The digest record. -------------------------------------------------------------------- */

/* What the bytes of a record hold: a record of version 1; all zero, a stub that was never packed;
 * or anything else (another size, signature, version or count, or a part this layout lacks). */
enum { WEXO_DIGEST_RECORD_FILLED, WEXO_DIGEST_RECORD_RESERVED, WEXO_DIGEST_RECORD_DAMAGED };

typedef struct wexo_digest_record {
  uint32_t present; /* bit n: part n has a digest */
  uint32_t sizes[WEXO_DIGEST_PARTS];
  const uint8_t* digests; /* WEXO_DIGEST_PARTS SHA-256 values inside the record's bytes */
} wexo_digest_record;

/* The record of n bytes at b, the loader's from its resource and the setup program's from the
 * loader's hand-off alike; *out is set only for WEXO_DIGEST_RECORD_FILLED. */
static inline int wexo_digest_record_decode(const uint8_t* b, size_t n, wexo_digest_record* out) {
  static const uint8_t signature[] = {WEXO_DIGEST_SIGNATURE_BYTES};
  size_t i;
  uint32_t present;
  int zero = 1;
  if (n != WEXO_DIGEST_RECORD_SIZE) return WEXO_DIGEST_RECORD_DAMAGED;
  for (i = 0; i < n && zero; ++i) zero = b[i] == 0;
  if (zero) return WEXO_DIGEST_RECORD_RESERVED;
  if (memcmp(b + WEXO_DIGEST_SIGNATURE, signature, sizeof signature) != 0 ||
      wexo_get_u16(b + WEXO_DIGEST_VERSION) != WEXO_DIGEST_VERSION_1 ||
      wexo_get_u16(b + WEXO_DIGEST_COUNT) != WEXO_DIGEST_PARTS)
    return WEXO_DIGEST_RECORD_DAMAGED;
  present = wexo_get_u32(b + WEXO_DIGEST_PRESENT);
  if ((present & ~((1u << WEXO_DIGEST_PARTS) - 1)) != 0) return WEXO_DIGEST_RECORD_DAMAGED;
  out->present = present;
  for (i = 0; i < WEXO_DIGEST_PARTS; ++i) out->sizes[i] = wexo_get_u32(b + WEXO_DIGEST_SIZES + 4 * i);
  out->digests = b + WEXO_DIGEST_VALUES;
  return WEXO_DIGEST_RECORD_FILLED;
}

/* The parts' names by their number, as a reader's messages name them. */
static const char* const wexo_digest_part_names[WEXO_DIGEST_PARTS] = {"index", "messages block", "setup data",
                                                                      "setup program", "installation data"};

/* CRC-32 (zlib's) of count bytes; the reader supplies its own, so that this header needs no zlib. */
typedef uint32_t (*wexo_crc32_fn)(const uint8_t* data, uint32_t count);

/* --- Chunked blocks. ----------------------------------------------------------------------- */

typedef struct wexo_block_header {
  uint32_t header_crc;
  uint32_t packed_size;
  uint32_t plain_size;
} wexo_block_header;

static inline wexo_block_header wexo_block_header_decode(const uint8_t* header) {
  wexo_block_header h;
  h.header_crc = wexo_get_u32(header + WEXO_BLOCK_HEADER_CRC);
  h.packed_size = wexo_get_u32(header + WEXO_BLOCK_PACKED_SIZE);
  h.plain_size = wexo_get_u32(header + WEXO_BLOCK_PLAIN_SIZE);
  return h;
}
/* The CRC a sound header stores: over the two size fields as they stand, so that neither is
 * trusted before it matches. */
static inline uint32_t wexo_block_header_crc(const uint8_t* header, wexo_crc32_fn crc32_of) {
  return crc32_of(header + WEXO_BLOCK_HEADER_CRC_FROM, WEXO_BLOCK_HEADER_SIZE - WEXO_BLOCK_HEADER_CRC_FROM);
}
/* The header check: the stored CRC against the one over the bytes it covers. */
static inline int wexo_block_header_sound(const uint8_t* header, wexo_crc32_fn crc32_of) {
  return wexo_block_header_crc(header, crc32_of) == wexo_get_u32(header + WEXO_BLOCK_HEADER_CRC);
}
static inline int wexo_block_is_deflated(uint32_t packed_size) { return packed_size != WEXO_STORED_BLOCK; }
/* D, the length of the block's data: "stored or packed size". */
static inline uint32_t wexo_block_data_size(uint32_t packed_size, uint32_t plain_size) {
  return wexo_block_is_deflated(packed_size) ? packed_size : plain_size;
}
/* ceil(D / 4096): every chunk holds 4096 bytes but the last; no data, no chunk. */
static inline uint32_t wexo_block_chunk_count(uint32_t data_size) {
  return data_size / WEXO_CHUNK_SIZE + (data_size % WEXO_CHUNK_SIZE != 0 ? 1u : 0u);
}
/* The data bytes of the next chunk when left bytes of the data are still to come. */
static inline uint32_t wexo_block_chunk_length(uint32_t left) {
  return left < WEXO_CHUNK_SIZE ? left : (uint32_t)WEXO_CHUNK_SIZE;
}
/* The bytes the whole block occupies: header, data and one CRC per chunk. Nothing but this marks
 * where the next part of the file begins. */
static inline uint64_t wexo_block_extent(uint32_t data_size) {
  return (uint64_t)WEXO_BLOCK_HEADER_SIZE + data_size +
         (uint64_t)WEXO_CHUNK_CRC_SIZE * wexo_block_chunk_count(data_size);
}
/* The chunk check: the CRC stored in front of the chunk against its n data bytes. */
static inline int wexo_chunk_sound(const uint8_t* stored_crc, const uint8_t* data, uint32_t n,
                                   wexo_crc32_fn crc32_of) {
  return crc32_of(data, n) == wexo_get_u32(stored_crc);
}

/* --- The messages file. -------------------------------------------------------------------- */

/* TotalSize against the complement stored beside it. */
static inline int wexo_messages_size_sound(uint32_t total_size, uint32_t total_size_not) {
  return total_size == (uint32_t)~total_size_not;
}
/* The entry sizes and the gap fit a file of total_size bytes (negative: none fits). The sum is
 * formed in 64 bits, so that a huge gap cannot wrap. */
static inline int wexo_messages_texts_fit(int64_t total_size, uint32_t text_gap) {
  return total_size >= 0 && (uint64_t)WEXO_MESSAGES_TEXTS + text_gap <= (uint64_t)total_size;
}
/* The entry of a text of this many bytes: the text, its NUL, zero fill to a multiple of 4. */
static inline uint64_t wexo_messages_entry_size(uint64_t text_length) {
  return (text_length + 1 + 3) / 4 * 4;
}

enum wexo_entry_fault {
  WEXO_ENTRIES_SOUND = 0,
  WEXO_ENTRIES_TEXTS_PAST_END, /* the entry sizes and the gap already pass the end of the file */
  WEXO_ENTRY_PAST_END,         /* an entry reaches past the end of the file */
  WEXO_ENTRY_NO_NUL            /* an entry holds no NUL, so its text would run on past it */
};

/* A walk over the 148 entries of a whole messages file (its TotalSize bytes, which hold at least
 * the entry sizes). */
typedef struct wexo_entry_walk {
  const uint8_t* file;
  size_t size;
  uint64_t at;          /* where the next entry begins; after a whole walk, where the last ends */
  unsigned next_id;     /* the id of the next entry */
  unsigned id;          /* the entry last met: the one handed out, or the one that stopped the walk */
  uint16_t entry_size;  /* its size */
  const uint8_t* entry; /* a sound entry's first byte, which is its text's */
  int fault;            /* enum wexo_entry_fault */
} wexo_entry_walk;

static inline wexo_entry_walk wexo_entries_begin(const uint8_t* file, size_t size, uint32_t text_gap) {
  wexo_entry_walk w;
  memset(&w, 0, sizeof w);
  w.file = file;
  w.size = size;
  w.at = (uint64_t)WEXO_MESSAGES_TEXTS + text_gap;
  if (w.at > size) w.fault = WEXO_ENTRIES_TEXTS_PAST_END;
  return w;
}
/* The next entry, in id order: 1 with it in id, entry and entry_size when it lies inside the file
 * and holds its text's NUL; 0 after the last entry or at the first that does not (fault says
 * which). Reads nothing outside the file. */
static inline int wexo_entries_next(wexo_entry_walk* w) {
  if (w->fault != WEXO_ENTRIES_SOUND || w->next_id >= WEXO_MESSAGE_COUNT) return 0;
  const unsigned id = w->next_id;
  const uint16_t size = wexo_get_u16(w->file + WEXO_MESSAGES_ENTRY_SIZES + 2 * id);
  w->id = id;
  w->entry_size = size;
  w->entry = NULL;
  if (size > w->size - w->at) {
    w->fault = WEXO_ENTRY_PAST_END;
    return 0;
  }
  const uint8_t* entry = w->file + (size_t)w->at;
  if (memchr(entry, 0, size) == NULL) {
    w->fault = WEXO_ENTRY_NO_NUL;
    return 0;
  }
  w->entry = entry;
  w->at += size;
  w->next_id = id + 1;
  return 1;
}
/* After a whole walk: the bytes behind the last entry. The loader ignores them; the setup
 * program's reader refuses a file that has any. */
static inline uint64_t wexo_entries_bytes_behind(const wexo_entry_walk* w) { return w->size - w->at; }

/* --- Counted records. ---------------------------------------------------------------------- */

/* The byte count is read in one 16-bit request, so it may not exceed WEXO_COUNTED_RECORD_MAX. */
static inline int wexo_counted_byte_count_fits(uint32_t byte_count) {
  return byte_count <= WEXO_COUNTED_RECORD_MAX;
}
/* What a text of this many bytes adds to the byte count: its length field and its bytes. */
static inline uint64_t wexo_counted_text_size(uint64_t length) { return WEXO_COUNTED_LENGTH_SIZE + length; }

/* A walk over the texts of a record's bytes (those behind its byte count). */
typedef struct wexo_counted_walk {
  const uint8_t* record;
  uint32_t size;
  uint32_t at;          /* where the next text's length stands; after the texts, the fixed bytes */
  uint32_t text_at;     /* the text last met: where its bytes begin */
  uint32_t text_length; /* and how many */
} wexo_counted_walk;

static inline wexo_counted_walk wexo_counted_begin(const uint8_t* record, uint32_t size) {
  wexo_counted_walk w;
  memset(&w, 0, sizeof w);
  w.record = record;
  w.size = size;
  return w;
}
/* The next text: 1 with it in text_at and text_length, 0 when its length or its bytes would pass
 * the end of the record (the walk then stays where it was). */
static inline int wexo_counted_next_text(wexo_counted_walk* w) {
  if (WEXO_COUNTED_LENGTH_SIZE > w->size - w->at) return 0;
  const uint32_t length = wexo_get_u32(w->record + w->at);
  const uint32_t text_at = w->at + WEXO_COUNTED_LENGTH_SIZE;
  if (length > w->size - text_at) return 0;
  w->text_at = text_at;
  w->text_length = length;
  w->at = text_at + length;
  return 1;
}
/* The fixed bytes behind the texts walked so far. */
static inline uint32_t wexo_counted_fixed_size(const wexo_counted_walk* w) { return w->size - w->at; }

/* --- The hand-off line. -------------------------------------------------------------------- */

/* WEXO_HAND_OFF_PATTERN is the line behind the setup program's own quoted name. Its first %s is
 * the installer's path, in WEXO_HAND_OFF_QUOTE marks when wexo_hand_off_quotes says so; each %d
 * is a signed decimal from the index, in the order of wexo_hand_off_offset; the %s that ends the
 * pattern is the installer's own parameters, to the end of the line. Everything else stands as
 * written. The loader fills the pattern; the library reads the line back by the same pattern. */
#define WEXO_HAND_OFF_QUOTE '"'
enum wexo_hand_off_offset {
  WEXO_HAND_OFF_MESSAGES_OFFSET = 0,
  WEXO_HAND_OFF_SETUP_DATA_OFFSET,
  WEXO_HAND_OFF_INSTALLATION_DATA_OFFSET,
  WEXO_HAND_OFF_OFFSET_COUNT
};
static inline int wexo_hand_off_blank(int c) { return c == ' ' || c == '\t'; }
/* The path stands in quotes when, and only when, it holds a blank or a tab: a Windows path holds
 * no quotation mark, so the reader can split on long file names. */
static inline int wexo_hand_off_quotes(const char* path, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (wexo_hand_off_blank((unsigned char)path[i])) return 1;
  return 0;
}

/* --- The DLLs a setup program may import by name. ------------------------------------------- */

/* The stub starts the setup program alone in a private folder, elevated while another process of
 * the user may be hostile: a DLL it imports by name must be one the system maps from System32
 * whatever the search order. Those are KERNEL32, NTDLL and KERNELBASE (mapped in every process
 * before its imports are resolved), the KnownDLLs of Windows 7 to 11, and the API sets
 * (api-ms-win-*, ext-ms-win-*), which the loader resolves by its schema, never by a search. Any
 * other DLL (zlib1, libwinpthread-1, bcrypt, version, ...) is searched for in the program's folder
 * first, where it cannot lie, or where somebody else put one; a setup program loads it by its
 * System32 path itself. name is n bytes, any case, with or without ".dll". */
static inline int wexo_system_dll(const char* name, size_t n) {
  static const char* const known[] = {"advapi32", "clbcatq",  "combase", "comdlg32",  "coml2",   "gdi32",
                                      "gdiplus",  "imagehlp", "imm32",   "kernel32",  "msctf",   "msvcrt",
                                      "normaliz", "nsi",      "ole32",   "oleaut32",  "psapi",   "rpcrt4",
                                      "sechost",  "setupapi", "shcore",  "shell32",   "shlwapi", "user32",
                                      "wldap32",  "ws2_32",   "ntdll",   "kernelbase"};
  char lower[64];
  size_t i, k;
  if (n >= sizeof lower) return 0;
  for (i = 0; i < n; ++i) lower[i] = (char)(name[i] >= 'A' && name[i] <= 'Z' ? name[i] - 'A' + 'a' : name[i]);
  if (n > 4 && memcmp(lower + n - 4, ".dll", 4) == 0) n -= 4;
  if ((n > 11 && memcmp(lower, "api-ms-win-", 11) == 0) || (n > 11 && memcmp(lower, "ext-ms-win-", 11) == 0))
    return 1;
  for (k = 0; k < sizeof known / sizeof known[0]; ++k)
    if (strlen(known[k]) == n && memcmp(known[k], lower, n) == 0) return 1;
  return 0;
}

#endif /* WEXO_RULES_H */
