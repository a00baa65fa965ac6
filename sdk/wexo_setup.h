/* The Wexo library for setup programs: reads the command line the installer's loader hands over,
 * and every part of the installer behind it: the messages, the setup data (summary record and
 * tail) and the installation data. C99, zlib only; builds with mingw-w64 and on POSIX hosts.
 *
 * Every read is bounded by the installer's index and checked as the loader checks it (CRC-32 per
 * chunk, the zlib stream's Adler-32); damage is reported as an error code with a text, never by
 * reading outside the file or handing out bytes that failed a check. docs/format.md describes
 * the layout this library reads.
 *
 *   wexo_hand_off h;
 *   wexo_installer *w;
 *   if (wexo_parse_own_command_line(&h) != WEXO_OK) ...          (Windows; else wexo_parse_hand_off)
 *   if (wexo_open(&h, &w) != WEXO_OK) ...                           (the index and the layout checked)
 *   wexo_read_messages(w);    wexo_message(w, WEXO_MSG_PROMPT_CAPTION)
 *   wexo_read_summary(w, &s); s->text[0] is the setup title
 *   wexo_read_setup_data_tail(w, buf, sizeof buf, &got)            (until got is 0)
 *   wexo_read_installation_data(w, buf, sizeof buf, &got)          (until got is 0)
 *   wexo_close(w); wexo_free_hand_off(&h);
 *
 * Errors: every call gives a wexo_error; wexo_error_text has its fixed text and a line of detail
 * says what was wrong where: wexo_error_detail for the handle's calls, the _ex opens' buffer for an
 * open that made no handle, wexo_entry_error_detail and wexo_entry_open_ex for a folder's files.
 * docs/format.md has the table of codes.
 *
 * Threads: separate handles are independent. One handle's calls are made by one thread at a time,
 * except that the calls taking a const wexo_installer* (wexo_index_of, wexo_message,
 * wexo_messages_code_page, wexo_installation_data_size) may be made from any thread once what they
 * read was read; wexo_files.h says what may run beside a folder's readers. */
#ifndef WEXO_SETUP_H
#define WEXO_SETUP_H

#include <stddef.h>
#include <stdint.h>

#include "wexo_layout.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum wexo_error {
  WEXO_OK = 0,
  WEXO_ERROR_COMMAND_LINE,      /* not the command line of a setup program started by the loader */
  WEXO_ERROR_OPEN,              /* the installer cannot be opened */
  WEXO_ERROR_READ,              /* reading the installer failed */
  WEXO_ERROR_MEMORY,            /* out of memory */
  WEXO_ERROR_MARKER,            /* the marker in the stub's header is damaged */
  WEXO_ERROR_INDEX,             /* the index is damaged or does not describe the file */
  WEXO_ERROR_HAND_OFF_MISMATCH, /* the offsets on the command line are not the index's */
  WEXO_ERROR_MESSAGES,          /* the messages block or the messages file in it is damaged */
  WEXO_ERROR_SETUP_DATA,        /* the setup data (signature, block, summary record) is damaged */
  WEXO_ERROR_ZLIB,              /* zlib gave an unexpected result */
  WEXO_ERROR_USAGE,             /* a null argument, an id out of range */
  WEXO_ERROR_NOT_FILES,         /* the installation data is not a folder packed with --files */
  WEXO_ERROR_MANIFEST,          /* the folder's manifest is damaged or names what may not be written */
  WEXO_ERROR_DIGEST,            /* a file of the folder does not have its SHA-256 */
  WEXO_ERROR_DATA,              /* the installation data is damaged (its pieces, or its digest) */
  WEXO_ERROR_NOT_VERIFIED,      /* the installer is not the file the loader verified */
  WEXO_ERROR_CANCELLED          /* stopped by wexo_progress_cancel (wexo_walk.h) */
} wexo_error;

/* A fixed English text for each code; never null. */
const char* wexo_error_text(wexo_error error);

/* --- The hand-off command line. ------------------------------------------------------------- */

/* What the loader hands over, decoded. Texts are UTF-8 and NUL-terminated, owned by the struct. */
typedef struct wexo_hand_off {
  char* installer;                  /* the installer's path, without quotes */
  int32_t messages_offset;          /* where the messages block starts */
  int32_t setup_data_offset;        /* where the setup data signature starts */
  int32_t installation_data_offset; /* where the installation data starts */
  char* parameters;                 /* the parameters the installer was started with; may be "" */
} wexo_hand_off;

/* Decodes a whole command line: the program's own name (quoted, or up to the first blank), blanks,
 * then WEXO_HAND_OFF_PATTERN as the loader fills it: "/KT2", the installer path (in quotes when
 * it holds a blank or a tab), three decimal offsets with one blank between, then one blank and
 * the parameters (a line that ends behind the last offset has none). On error *out is empty. */
wexo_error wexo_parse_hand_off(const char* command_line, wexo_hand_off* out);
/* As wexo_parse_hand_off, for a NUL-terminated line of UTF-16 code units (what GetCommandLineW
 * gives on Windows). An unpaired surrogate is WEXO_ERROR_COMMAND_LINE: no text could stand for it
 * without naming another file. */
wexo_error wexo_parse_hand_off_utf16(const uint16_t* command_line, wexo_hand_off* out);
/* Releases the texts; safe on an empty or already released struct. */
void wexo_free_hand_off(wexo_hand_off* hand_off);

#ifdef _WIN32
#include <wchar.h>
/* As wexo_parse_hand_off, for the UTF-16 command line GetCommandLineW gives. */
wexo_error wexo_parse_hand_off_w(const wchar_t* command_line, wexo_hand_off* out);
/* wexo_parse_hand_off_w of this process's GetCommandLineW. */
wexo_error wexo_parse_own_command_line(wexo_hand_off* out);
#endif

/* --- The installer. ---------------------------------------------------------------------------- */

typedef struct wexo_installer wexo_installer;

/* The index as stored; every field is signed, as the loader holds it. */
typedef struct wexo_index {
  int32_t total_size;
  int32_t exe_offset;
  int32_t exe_compressed_size;
  int32_t exe_size;
  int32_t exe_adler32;
  int32_t messages_offset;
  int32_t setup_data_offset;
  int32_t disk_data_offset; /* the installation data */
  int32_t index_offset;     /* from the marker */
} wexo_index;

/* Opens the installer the hand-off names and checks its marker, its index, the layout the index
 * describes (every part where the one before it ends, both block headers), and that the three
 * offsets on the command line are the index's. When the loader handed on its digest record (the
 * environment variable WEXO_DIGEST_RECORD), the index, the messages block, the setup data and the
 * installation data must also have its SHA-256s (this reads the installation data once). A record
 * that is malformed, or an index, messages block or setup data that differs, means the file is not
 * the one the loader verified: WEXO_ERROR_NOT_VERIFIED. Installation data that differs while those
 * three match means the file is the loader's and its installation data is damaged (the loader
 * never reads it): WEXO_ERROR_DATA, or, for a folder packed with --files, the code of the first
 * damaged file (WEXO_ERROR_DIGEST or _DATA) and a detail naming it (found by reading the folder's
 * files, on this error only). The file stays open, others may read it but not write it, until
 * wexo_close. On error *out is null, and wexo_open_ex gives the detail. */
wexo_error wexo_open(const wexo_hand_off* hand_off, wexo_installer** out);
/* The same checks for an installer by path alone (UTF-8), without a command line to compare. */
wexo_error wexo_open_path(const char* path, wexo_installer** out);
/* The same checks for an installer held in memory; data must outlive the handle. */
wexo_error wexo_open_memory(const void* data, size_t size, wexo_installer** out);
/* The three opens with a detail buffer: on error, detail (detail_size bytes, at least 1) receives
 * the line wexo_error_detail would give, for example which check failed where, which part differs
 * from the loader's digest record, the damaged file, or the system's text and number of an error
 * that kept the file from opening; never "" on error, "" on success. A null detail or a zero size
 * is allowed and receives nothing. A line longer than the buffer is cut. */
wexo_error wexo_open_ex(const wexo_hand_off* hand_off, wexo_installer** out, char* detail,
                        size_t detail_size);
/* What wexo_open_flags may be told. */
#define WEXO_OPEN_FILES_CHECKED 0x1u
/* As wexo_open_ex. With WEXO_OPEN_FILES_CHECKED, for a program that reads every file of the folder
 * the installer carries (wexo_files.h) and acts only on files wexo_entry_checked vouches for, the
 * installation data's SHA-256 in the loader's record is not taken: the files' own checks take in
 * every byte of it, and a damaged file is named as it is read rather than here. The index, the
 * messages block and the setup data (which holds the manifest) are still compared with the record,
 * and wexo_read_installation_data then refuses to hand out the bytes as stored (WEXO_ERROR_USAGE).
 * Other flags are WEXO_ERROR_USAGE. */
wexo_error wexo_open_flags(const wexo_hand_off* hand_off, unsigned flags, wexo_installer** out, char* detail,
                           size_t detail_size);
wexo_error wexo_open_path_ex(const char* path, wexo_installer** out, char* detail, size_t detail_size);
wexo_error wexo_open_memory_ex(const void* data, size_t size, wexo_installer** out, char* detail,
                               size_t detail_size);
/* Closes the file and releases everything the handle gave out; null does nothing. */
void wexo_close(wexo_installer* installer);

/* The index; valid while the handle is open. */
const wexo_index* wexo_index_of(const wexo_installer* installer);
/* One line saying what the last error of this handle was, and where (for example which chunk);
 * "" after success. */
const char* wexo_error_detail(const wexo_installer* installer);

/* --- The messages. ---------------------------------------------------------------------------- */

/* Reads and checks the whole messages block: the CRC of every chunk, the zlib stream to its end,
 * the signature, the count, the size and its complement, and that every text lies in the file
 * with its NUL inside its entry. */
wexo_error wexo_read_messages(wexo_installer* installer);
/* Message id (0..147) as a NUL-terminated text in the installer's code page; null before a
 * successful wexo_read_messages or for an id out of range. Valid while the handle is open. */
const char* wexo_message(const wexo_installer* installer, unsigned id);

/* The Windows code page the texts are written in, as the tool notes it in the messages file; 0
 * before a successful wexo_read_messages or when the file carries no note. */
unsigned wexo_messages_code_page(const wexo_installer* installer);

/* --- The setup data. ---------------------------------------------------------------------------- */

typedef struct wexo_summary {
  const char* text[WEXO_SUMMARY_TEXT_COUNT]; /* NUL-terminated; a text may hold NULs of its own */
  uint32_t text_length[WEXO_SUMMARY_TEXT_COUNT];
  uint8_t fixed[WEXO_SUMMARY_FIXED_SIZE]; /* zero beyond fixed_stored */
  uint32_t fixed_stored;                  /* how many fixed bytes the record holds */
  int skip_prompt;                        /* bit 0 of fixed byte 50 */
} wexo_summary;

/* Reads the summary record, the first record of the setup data block; the setup data signature
 * and every chunk read are checked. *out stays valid while the handle is open. Reading it again
 * gives the same record. */
wexo_error wexo_read_summary(wexo_installer* installer, const wexo_summary** out);
/* The number of setup data bytes behind the summary record (reads the summary first). */
wexo_error wexo_setup_data_tail_size(wexo_installer* installer, uint32_t* size);
/* The next at most count bytes of the setup data tail; *got is 0 only at its end. The read that
 * reaches the end checks it before it returns (the last chunk's CRC, the zlib stream's Adler-32,
 * and that the block holds exactly what its header says). On error *got is 0, the bytes already
 * in destination are not to be used, and every later read gives the same error. */
wexo_error wexo_read_setup_data_tail(wexo_installer* installer, void* destination, size_t count, size_t* got);

/* --- The installation data. ---------------------------------------------------------------------- */

/* The length of the installation data: from its offset to the compressed setup program. */
uint32_t wexo_installation_data_size(const wexo_installer* installer);
/* The next at most count bytes of the installation data as stored; *got is 0 only at its end, and
 * on error (WEXO_ERROR_USAGE on a handle opened with WEXO_OPEN_FILES_CHECKED). This call checks only
 * the bounds. The bytes were checked by wexo_open when the loader
 * handed on its digest record (their SHA-256 is in it); a folder packed with --files has its own
 * checks (wexo_files.h); any other setup program that needs a check without the record carries a
 * digest in its setup data tail, which the block's CRCs guard. */
wexo_error wexo_read_installation_data(wexo_installer* installer, void* destination, size_t count,
                                       size_t* got);
/* Moves the installation data stream to position (at most its size). */
wexo_error wexo_seek_installation_data(wexo_installer* installer, uint32_t position);

#ifdef __cplusplus
}
#endif

#endif /* WEXO_SETUP_H */
