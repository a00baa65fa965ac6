/* The rules of a packed folder's manifest and pieces that the writer (pack/), the reader (sdk/),
 * the tool (cli/) and the setup program all apply: the header's fields, the product texts, an
 * entry's fixed fields, a run's geometry, a piece's header, and the FILETIME of WriteTime. Each
 * returns a short English reason (null when the rule holds), which the reader puts in its detail,
 * so that a test can tell which rule fired. docs/format.md, "A packed folder", is the same in
 * prose. C99, header only; nothing here allocates or reads outside the bytes it is given. */
#ifndef WEXO_MANIFEST_H
#define WEXO_MANIFEST_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "wexo_layout.h"
#include "wexo_names.h"

static inline uint64_t wexo_get_u64(const uint8_t* p) {
  return (uint64_t)wexo_get_u32(p) | (uint64_t)wexo_get_u32(p + 4) << 32;
}

/* --- The header. --------------------------------------------------------------------------- */

/* Version 1, which the first releases wrote, is version 2 with one file in each run. */
#define WEXO_MANIFEST_VERSION_ONE_FILE_RUNS 1

typedef struct wexo_manifest_header {
  uint32_t version;
  uint32_t entry_count;
  uint64_t total_size;
  uint32_t data_size;
  uint32_t flags;
} wexo_manifest_header;

/* Whether the tail's first bytes are the signature: otherwise the tail is no manifest at all (the
 * installer was packed otherwise), not a damaged one. */
static inline int wexo_manifest_signed(const uint8_t* tail, size_t size) {
  static const uint8_t signature[] = {WEXO_MANIFEST_SIGNATURE_BYTES};
  return size >= sizeof signature && memcmp(tail, signature, sizeof signature) == 0;
}

/* The header of a tail of at least WEXO_MANIFEST_HEADER_SIZE bytes. */
static inline wexo_manifest_header wexo_manifest_header_decode(const uint8_t* m) {
  wexo_manifest_header h;
  h.version = wexo_get_u32(m + WEXO_MANIFEST_VERSION_FIELD);
  h.entry_count = wexo_get_u32(m + WEXO_MANIFEST_ENTRY_COUNT);
  h.total_size = wexo_get_u64(m + WEXO_MANIFEST_TOTAL_SIZE);
  h.data_size = wexo_get_u32(m + WEXO_MANIFEST_DATA_SIZE);
  h.flags = wexo_get_u32(m + WEXO_MANIFEST_FLAGS);
  return h;
}

static inline int wexo_manifest_version_known(uint32_t version) {
  return version >= WEXO_MANIFEST_VERSION_ONE_FILE_RUNS && version <= WEXO_MANIFEST_VERSION;
}
/* The bytes in front of each run's data: its codec from the first version that has one, else none. */
static inline uint32_t wexo_manifest_run_header(uint32_t version) {
  return version > WEXO_MANIFEST_VERSION_PIECES ? WEXO_RUN_CODEC_SIZE : 0;
}
/* The segments a file of size bytes is split into in a manifest of this version: 0 (not split) for
 * a file of at most WEXO_SEGMENT_SIZE bytes and below version 4, else one per WEXO_SEGMENT_SIZE. */
static inline uint32_t wexo_segment_count(uint32_t version, uint64_t size) {
  if (version <= WEXO_MANIFEST_VERSION_CODECS || size <= WEXO_SEGMENT_SIZE) return 0;
  return (uint32_t)((size + WEXO_SEGMENT_SIZE - 1) / WEXO_SEGMENT_SIZE);
}
/* The content bytes of segment k of a file of size bytes. */
static inline uint32_t wexo_segment_plain(uint64_t size, uint32_t k) {
  const uint64_t left = size - (uint64_t)k * WEXO_SEGMENT_SIZE;
  return (uint32_t)(left < WEXO_SEGMENT_SIZE ? left : WEXO_SEGMENT_SIZE);
}
/* Whether files of a manifest of this version may share a run. */
static inline int wexo_manifest_runs_shared(uint32_t version) {
  return version != WEXO_MANIFEST_VERSION_ONE_FILE_RUNS;
}
static inline int wexo_manifest_flags_known(uint32_t flags) {
  return (flags &
          ~(WEXO_MANIFEST_FLAG_ALL_USERS | WEXO_MANIFEST_FLAG_DENSEST | WEXO_MANIFEST_FLAG_DESKTOP_SHORTCUT |
            WEXO_MANIFEST_FLAG_SCOPE_CHOICE | WEXO_MANIFEST_FLAG_OPTIONS)) == 0;
}
/* The entry count against what a manifest of size bytes can hold, each entry at least its fixed
 * bytes; checked before anything is allocated for the entries. */
static inline int wexo_manifest_count_fits(uint32_t count, uint32_t size) {
  return count <= WEXO_MANIFEST_ENTRY_MAX &&
         (size < WEXO_MANIFEST_HEADER_SIZE
              ? count == 0
              : count <= (size - WEXO_MANIFEST_HEADER_SIZE) / WEXO_ENTRY_FIXED_SIZE);
}

/* --- The product texts. -------------------------------------------------------------------- */

/* The texts by their number, as a reader names them. */
static const char* const wexo_product_text_names[WEXO_MANIFEST_TEXT_COUNT] = {
    "product name", "version", "publisher", "folder name", "application id", "Start-menu program"};

/* Null when text number which (n bytes) may stand in a manifest, else the reason, worded to follow
 * the text's name ("the folder name is ..."). The Start-menu program must besides be a file of the
 * folder, which only the entries tell. */
static inline const char* wexo_product_text_fault(unsigned which, const char* text, size_t n) {
  size_t at;
  if (n > WEXO_MANIFEST_TEXT_MAX) return "is longer than 1024 bytes";
  if (!wexo_utf8_text_sound((const unsigned char*)text, n)) return "is not UTF-8 without control characters";
  if (which == WEXO_MANIFEST_TEXT_FOLDER_NAME &&
      (wexo_path_fault(text, n, &at) != NULL || memchr(text, '\\', n) != NULL))
    return "is not one name Windows can give a folder";
  if (which == WEXO_MANIFEST_TEXT_APP_ID && n == 0) return "is empty";
  if (which == WEXO_MANIFEST_TEXT_START_MENU && n > 0 && wexo_path_fault(text, n, &at) != NULL)
    return "is no path a packed folder can hold";
  return NULL;
}

/* --- The setup options. ------------------------------------------------------------------- */

/* The texts a record of kind holds (0: a license, its bytes raw), and their names for a reason. */
static inline unsigned wexo_option_text_count(unsigned kind) {
  return kind == WEXO_OPTION_SHORTCUT                              ? 2u
         : kind == WEXO_OPTION_ASSOCIATION                         ? 3u
         : kind == WEXO_OPTION_URL || kind == WEXO_OPTION_HELP_URL ? 1u
                                                                   : 0u;
}
static inline int wexo_option_kind_known(unsigned kind) {
  return kind >= WEXO_OPTION_LICENSE && kind <= WEXO_OPTION_ASSOCIATION;
}
static inline const char* wexo_option_text_name(unsigned kind, unsigned which) {
  static const char* const shortcut[2] = {"shortcut's program", "shortcut's name"};
  static const char* const type[3] = {"file type's extension", "file type's ProgId",
                                      "file type's description"};
  if (kind == WEXO_OPTION_SHORTCUT) return shortcut[which & 1u];
  if (kind == WEXO_OPTION_ASSOCIATION) return type[which % 3u];
  return kind == WEXO_OPTION_URL ? "URL" : "help URL";
}

/* 1 when the n bytes are ASCII letters, digits and characters of extra, n from 1 to most. */
static inline int wexo_option_word(const char* text, size_t n, size_t most, const char* extra) {
  size_t i;
  if (n == 0 || n > most) return 0;
  for (i = 0; i < n; ++i) {
    const char c = text[i];
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
          (c != '\0' && strchr(extra, c) != NULL)))
      return 0;
  }
  return 1;
}

/* Null when text number which of a record of kind may stand in a manifest, else the reason, worded
 * to follow the text's name. A key name is kept to what cannot reach another key or another
 * program's: an extension is a dot and up to 16 letters, digits, '_' or '-'; a ProgId up to 39 of
 * them or '.', not beginning with a digit or a dot. A shortcut's program must besides be a file of
 * the folder, which only the entries tell. */
static inline const char* wexo_option_text_fault(unsigned kind, unsigned which, const char* text, size_t n) {
  size_t at;
  if (n > WEXO_MANIFEST_TEXT_MAX) return "is longer than 1024 bytes";
  if (!wexo_utf8_text_sound((const unsigned char*)text, n)) return "is not UTF-8 without control characters";
  if (kind == WEXO_OPTION_SHORTCUT && which == 0 && (n == 0 || wexo_path_fault(text, n, &at) != NULL))
    return "is no path a packed folder can hold";
  if (kind == WEXO_OPTION_SHORTCUT && which == 1 && n > 0 &&
      (wexo_path_fault(text, n, &at) != NULL || memchr(text, '\\', n) != NULL))
    return "is not one name Windows can give a file";
  if ((kind == WEXO_OPTION_URL || kind == WEXO_OPTION_HELP_URL) &&
      !(n > 7 && memcmp(text, "http://", 7) == 0) && !(n > 8 && memcmp(text, "https://", 8) == 0))
    return "does not begin with http:// or https://";
  if (kind == WEXO_OPTION_ASSOCIATION && which == 0 &&
      (n < 2 || text[0] != '.' || !wexo_option_word(text + 1, n - 1, 16, "_-")))
    return "is not a dot and up to 16 letters, digits, '_' or '-'";
  if (kind == WEXO_OPTION_ASSOCIATION && which == 1 &&
      (!wexo_option_word(text, n, 39, "_-.") || text[0] == '.' || (text[0] >= '0' && text[0] <= '9')))
    return "is not up to 39 letters, digits, '_', '-' or '.', beginning with a letter";
  return NULL;
}

/* Null when a license of n bytes may stand in a manifest, else the reason. */
static inline const char* wexo_license_fault(const char* text, size_t n) {
  if (n == 0) return "is empty";
  if (n > WEXO_OPTION_LICENSE_MAX) return "is larger than 1 MiB";
  if (memchr(text, '\0', n) != NULL) return "holds a NUL byte (a text in UTF-16? save it as UTF-8)";
  return NULL;
}

/* --- WriteTime: a Windows FILETIME, 100 ns steps since 1601-01-01 UTC. ---------------------- */

/* 1970-01-01 as a FILETIME, and the steps in a second. */
#define WEXO_FILETIME_UNIX_EPOCH 116444736000000000ull
#define WEXO_FILETIME_PER_SECOND 10000000ull
/* The times a manifest keeps: Windows converts no FILETIME above 2^63 - 1 (the year 30828). 0 is
 * no time: the file keeps the time of its writing, as SetFileTime reads 0 ("leave it as it is");
 * the tool never writes it, its first time is WEXO_WRITE_TIME_MIN. */
#define WEXO_WRITE_TIME_NONE 0ull
#define WEXO_WRITE_TIME_MIN 1ull
#define WEXO_WRITE_TIME_MAX 0x7FFFFFFFFFFFFFFFull

static inline int wexo_write_time_sound(uint64_t ticks) { return ticks <= WEXO_WRITE_TIME_MAX; }
/* The FILETIME as seconds since 1970 (rounded down, so negative before it) and the nanoseconds
 * past them; defined for every u64, without a signed overflow. */
static inline void wexo_write_time_to_unix(uint64_t ticks, int64_t* seconds, uint32_t* nanoseconds) {
  if (ticks >= WEXO_FILETIME_UNIX_EPOCH) {
    const uint64_t since = ticks - WEXO_FILETIME_UNIX_EPOCH;
    *seconds = (int64_t)(since / WEXO_FILETIME_PER_SECOND);
    *nanoseconds = (uint32_t)(since % WEXO_FILETIME_PER_SECOND) * 100u;
  } else {
    const uint64_t before = WEXO_FILETIME_UNIX_EPOCH - ticks;
    const uint64_t whole = (before + WEXO_FILETIME_PER_SECOND - 1) / WEXO_FILETIME_PER_SECOND;
    *seconds = -(int64_t)whole;
    *nanoseconds = (uint32_t)(whole * WEXO_FILETIME_PER_SECOND - before) * 100u;
  }
}
/* The FILETIME of a time since 1970 (nanoseconds below 10^9), kept inside the times a manifest
 * keeps: earlier is WEXO_WRITE_TIME_MIN, later WEXO_WRITE_TIME_MAX. */
static inline uint64_t wexo_write_time_from_unix(int64_t seconds, uint32_t nanoseconds) {
  const int64_t first = -(int64_t)(WEXO_FILETIME_UNIX_EPOCH / WEXO_FILETIME_PER_SECOND);
  const int64_t last = (int64_t)((WEXO_WRITE_TIME_MAX - WEXO_FILETIME_UNIX_EPOCH) / WEXO_FILETIME_PER_SECOND);
  uint64_t ticks;
  if (seconds < first) return WEXO_WRITE_TIME_MIN;
  if (seconds > last) return WEXO_WRITE_TIME_MAX;
  ticks = (uint64_t)(seconds - first) * WEXO_FILETIME_PER_SECOND + nanoseconds / 100u;
  return ticks < WEXO_WRITE_TIME_MIN   ? WEXO_WRITE_TIME_MIN
         : ticks > WEXO_WRITE_TIME_MAX ? WEXO_WRITE_TIME_MAX
                                       : ticks;
}

/* --- An entry's fixed bytes. --------------------------------------------------------------- */

typedef struct wexo_manifest_entry {
  unsigned kind;
  unsigned attributes;
  uint32_t path_length;
  uint64_t size;
  uint64_t write_time;
  uint32_t data_offset;
  uint32_t data_size;
  const uint8_t* sha256; /* WEXO_SHA256_SIZE bytes inside the entry */
} wexo_manifest_entry;

/* The fixed part of the entry at p (WEXO_ENTRY_FIXED_SIZE bytes). */
static inline wexo_manifest_entry wexo_manifest_entry_decode(const uint8_t* p) {
  wexo_manifest_entry e;
  e.kind = p[WEXO_ENTRY_KIND];
  e.attributes = p[WEXO_ENTRY_ATTRIBUTES];
  e.path_length = wexo_get_u16(p + WEXO_ENTRY_PATH_LENGTH);
  e.size = wexo_get_u64(p + WEXO_ENTRY_SIZE);
  e.write_time = wexo_get_u64(p + WEXO_ENTRY_WRITE_TIME);
  e.data_offset = wexo_get_u32(p + WEXO_ENTRY_DATA_OFFSET);
  e.data_size = wexo_get_u32(p + WEXO_ENTRY_DATA_SIZE);
  e.sha256 = p + WEXO_ENTRY_SHA256;
  return e;
}

/* Null when the entry's own fields hold together, else the reason, worded to follow its quoted
 * path. Where its data lies against the others' is the run rules' to say. */
static inline const char* wexo_entry_fault(const wexo_manifest_entry* e) {
  static const uint8_t no_digest[WEXO_SHA256_SIZE] = {0};
  if (e->kind != WEXO_ENTRY_KIND_FILE && e->kind != WEXO_ENTRY_KIND_FOLDER)
    return "is of a kind neither a file nor a folder";
  if ((e->attributes & ~(WEXO_ENTRY_ATTRIBUTE_READONLY | WEXO_ENTRY_ATTRIBUTE_HIDDEN)) != 0)
    return "has attribute bits this layout does not have";
  if (!wexo_write_time_sound(e->write_time)) return "has a WriteTime above 2^63 - 1";
  if (e->kind == WEXO_ENTRY_KIND_FOLDER) {
    if (e->size != 0 || e->data_size != 0 || memcmp(e->sha256, no_digest, sizeof no_digest) != 0)
      return "is a folder with a size, data or a digest";
    return NULL;
  }
  if (e->size > WEXO_FILE_SIZE_MAX) return "is larger than 2^31 - 1 bytes";
  if (e->size == 0 && e->data_size != 0) return "is an empty file with data";
  if (e->size > 0 && e->data_size < WEXO_PIECE_HEADER_SIZE) return "has content but no piece";
  return NULL;
}

/* --- Runs and pieces. ---------------------------------------------------------------------- */

/* The length of the next piece of a run when left of its bytes are still to come. */
static inline uint32_t wexo_piece_length(uint64_t left) {
  return left < WEXO_PIECE_SIZE ? (uint32_t)left : (uint32_t)WEXO_PIECE_SIZE;
}
/* The pieces a run of plain bytes is cut into: every piece full but the last. */
static inline uint64_t wexo_run_piece_count(uint64_t plain) {
  return (plain + WEXO_PIECE_SIZE - 1) / WEXO_PIECE_SIZE;
}
/* Whether a run of plain bytes can take data_size bytes, header of them its codec (0 before runs
 * had one): pieces alone, each at least its header and none more than its header and its bytes
 * stored; or behind the codec a frame of at least a byte, never more than the run's pieces stored
 * would take, which the writer makes instead. */
static inline int wexo_run_data_fits(uint32_t data_size, uint64_t plain, uint32_t header) {
  const uint64_t headers = wexo_run_piece_count(plain) * WEXO_PIECE_HEADER_SIZE;
  const uint64_t least = header != 0 ? header + 1u : headers;
  return data_size >= least && data_size <= header + plain + headers;
}
static inline int wexo_piece_deflated(uint32_t packed_size) { return packed_size != WEXO_STORED_PIECE; }
/* Null when a piece of plain bytes whose PackedSize says packed_size fits the room left in its run
 * behind its header, else the reason. A stored piece is the writer's choice, whatever deflate
 * would make of it; a deflated one is shorter than its bytes. */
static inline const char* wexo_piece_fault(uint32_t packed_size, uint32_t plain, uint64_t room) {
  if (!wexo_piece_deflated(packed_size))
    return plain > room ? "is stored and runs past its run's data" : NULL;
  if (packed_size >= plain) return "is deflated to no fewer bytes than it holds";
  if (packed_size > room) return "is deflated past its run's data";
  return NULL;
}

#endif /* WEXO_MANIFEST_H */
