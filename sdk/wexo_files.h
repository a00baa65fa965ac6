/* The folder an installer carries when it was packed with `wexo pack --files`: its manifest (in the
 * setup data tail) and its files (in the installation data), read for the setup program that
 * installs them. docs/format.md describes the bytes.
 *
 *   wexo_files *f;
 *   if (wexo_open_files(w, &f) != WEXO_OK) ...      (manifest read, every name checked)
 *   for (i = 0; i < wexo_files_count(f); ++i) {
 *     const wexo_entry *e = wexo_files_entry(f, i);
 *     if (e->kind == WEXO_ENTRY_FOLDER) { make it; continue; }
 *     wexo_entry_reader *r;
 *     wexo_entry_open(f, i, &r);
 *     while (wexo_entry_read(r, buf, sizeof buf, &got) == WEXO_OK && got != 0) write to a temporary name
 *     the read that returns got == 0 with WEXO_OK has checked the file's SHA-256: commit it then
 *     wexo_entry_close(r);
 *   }
 *   wexo_files_close(f);
 *
 * Every byte of the installation data belongs to a piece that the checks above take in, so a reader
 * that has read every file has checked it all.
 *
 * Runs: small files share their pieces (one deflate stream holds several of alike kind, not
 * always neighbours in the manifest), so a reader opened on a file in the middle of a run inflates
 * the run's bytes in front of it too. One reader moved along a run's files, from the file that
 * begins it (e->run == i) through run_next, inflates the run once:
 *
 *   for (j = i; j < wexo_files_count(f); j = wexo_files_entry(f, j)->run_next) read file j
 *
 * wexo_walk.h has the loops every setup program writes: the runs one after the other
 * (wexo_files_first_run, wexo_files_next_run), a file by its path, progress and cancellation, and
 * every file checked without writing (wexo_files_verify).
 *
 * Threads: after wexo_open_files the wexo_files is read-only. Entry readers of one wexo_files may
 * run on different threads at once (each reads the installer at its own offsets, and each reader
 * is used by one thread at a time); give each thread whole runs, and the segments of a large file
 * (wexo_entry_open_segment) to as many threads as there are segments. While they run, any thread may
 * call wexo_files_product, _count, _entry, _total_size, wexo_files_find and the run
 * calls of wexo_walk.h, and the installer's wexo_index_of, wexo_installation_data_size,
 * wexo_message and wexo_messages_code_page (after wexo_read_messages). The calls that set the
 * installer's detail line or move its streams (every call taking a wexo_installer* that is not
 * const, wexo_files_verify, and wexo_error_detail that reads the line) are
 * made by one thread at a time; they may run beside the readers. wexo_files_close and wexo_close
 * come after every reader of them is closed. */
#ifndef WEXO_FILES_H
#define WEXO_FILES_H

#include <stddef.h>
#include <stdint.h>

#include "wexo_setup.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum wexo_entry_kind { WEXO_ENTRY_FILE = 0, WEXO_ENTRY_FOLDER = 1 } wexo_entry_kind;

/* Windows attributes the manifest keeps; no other bit is ever set. */
#define WEXO_ATTRIBUTE_READONLY 0x1u
#define WEXO_ATTRIBUTE_HIDDEN 0x2u

/* Product flags. */
#define WEXO_PRODUCT_ALL_USERS 0x1u        /* packed to install for all users (elevated) */
#define WEXO_PRODUCT_DENSEST 0x2u          /* packed with --compression max; nothing for a setup program */
#define WEXO_PRODUCT_DESKTOP_SHORTCUT 0x4u /* offer a desktop shortcut to the Start-menu program */
#define WEXO_PRODUCT_SCOPE_CHOICE 0x8u     /* the user chooses this user or all users */

typedef struct wexo_shortcut {
  const char* program; /* relative path of a file of the folder */
  const char* name;    /* the shortcut's name without .lnk; "" for the product's name */
} wexo_shortcut;

typedef struct wexo_file_type {
  const char* extension; /* ".txt": a dot, then letters, digits, '_' or '-' */
  const char* prog_id;
  const char* description; /* may be "" */
} wexo_file_type;

typedef struct wexo_product {
  const char* name; /* UTF-8, never null (may be "") */
  const char* version;
  const char* publisher;
  const char* folder_name; /* the installation folder's default name: one name, no separator */
  const char* app_id;      /* the stable application id, for the uninstall entry */
  const char* start_menu;  /* relative path of the program for the Start menu, or "" */
  uint32_t flags;          /* WEXO_PRODUCT_* */
  /* The setup options; none in a manifest packed without them. */
  const char* license;              /* the license to accept (UTF-8 text, or RTF from "{\\rtf"), or null */
  size_t license_size;              /* its bytes */
  const char* url;                  /* the uninstall entry's URLInfoAbout, or "" */
  const char* help_url;             /* its HelpLink, or "" */
  const wexo_shortcut* shortcuts;   /* every Start-menu shortcut, the first the Start-menu program's; */
  size_t shortcut_count;            /* 0: the one of start_menu, named after the product, if any */
  const wexo_file_type* file_types; /* opened with the Start-menu program */
  size_t file_type_count;
} wexo_product;

typedef struct wexo_entry {
  const char* path; /* UTF-8, relative, '\\' between names; checked: no "..", no drive, no
                     * stream, no reserved device name, nothing Windows cannot hold, no
                     * wexo-uninstall.* at the top, no two alike by case (format/) */
  wexo_entry_kind kind;
  uint64_t size;            /* 0 for a folder */
  uint32_t attributes;      /* WEXO_ATTRIBUTE_* */
  uint64_t write_time;      /* modification time as a Windows FILETIME (100 ns since 1601, UTC),
                             * at most 2^63 - 1, 0 for none; a setup program applies it to files only */
  unsigned char sha256[32]; /* of the file's content; zeros for a folder */
  size_t run;               /* the first file of the run the file's content lies in (its own index
                             * when it begins one, and for a folder or an empty file) */
  size_t run_next;          /* the next file of that run, or wexo_files_count() after its last */
} wexo_entry;

typedef struct wexo_files wexo_files;
typedef struct wexo_entry_reader wexo_entry_reader;
/* Bytes done and a stop flag shared between threads; wexo_walk.h makes and reads it. */
typedef struct wexo_progress wexo_progress;

/* Reads and checks the manifest from the setup data tail; WEXO_ERROR_NOT_FILES when the installer
 * was not packed from a folder. Folders come before what they hold. On error *out is null and
 * wexo_error_detail(installer) says what was wrong. The installer must outlive *out. */
wexo_error wexo_open_files(wexo_installer* installer, wexo_files** out);
/* Null does nothing. */
void wexo_files_close(wexo_files* files);

const wexo_product* wexo_files_product(const wexo_files* files);
size_t wexo_files_count(const wexo_files* files);
/* Entry i, or null past the end; valid while files is open. */
const wexo_entry* wexo_files_entry(const wexo_files* files, size_t i);
/* The sum of every file's size. */
uint64_t wexo_files_total_size(const wexo_files* files);
/* The manifest's layout version: 4 when a large file is split into segments, 3 for runs with a codec
 * each (LZMA2 or zstd), 1 or 2 for deflated pieces alone; nothing a setup program needs to look at, as every
 * reader reads all of them. */
uint32_t wexo_files_version(const wexo_files* files);

/* What a reader holds beside its output to decode the run file i lies in: the run's LZMA2
 * dictionary or zstd window, read from the run's first bytes; 0 for a run of pieces, and the most
 * a run may take (64 MiB) when they cannot be read or do not say. Threads reading several runs at
 * once keep their decoders within a budget by it. */
uint64_t wexo_files_run_window(wexo_files* files, size_t i);

/* A bounded stream of entry i's content (a file only). Memory does not grow with the file. On
 * error *out is null; wexo_entry_open_ex (wexo_walk.h) gives the same with a line saying why. */
wexo_error wexo_entry_open(wexo_files* files, size_t i, wexo_entry_reader** out);
/* Moves a reader to file i, as a reader opened on i would stand, whatever the last one's state: on
 * in its stream when i lies ahead in the same run, else from the start of i's run. */
wexo_error wexo_entry_reopen(wexo_entry_reader* reader, size_t i);
/* The next at most count bytes; *got is set on every return (0 on error). The call that hands out
 * the last byte, or the first call after it, checks the SHA-256 and the pieces' ends before it
 * returns: WEXO_OK with *got == 0 means every byte handed out was the right one. */
wexo_error wexo_entry_read(wexo_entry_reader* reader, void* destination, size_t count, size_t* got);
/* One line on the reader's last error, naming the file; "" after success. */
const char* wexo_entry_error_detail(const wexo_entry_reader* reader);
/* 1 once the file the reader stands on was read to its end with every check passed (the read that
 * returned WEXO_OK with *got == 0, or the one that handed out the last byte); else 0. The signal to
 * commit the file on. */
int wexo_entry_checked(const wexo_entry_reader* reader);
/* Makes the reader add the bytes it hands out to progress and look at its stop flag before each
 * piece it begins, and in a zstd run before each block it decodes (progress may be null: neither). Stopped, a
 * read gives WEXO_ERROR_CANCELLED, as every later one does until wexo_entry_reopen. */
void wexo_entry_set_progress(wexo_entry_reader* reader, wexo_progress* progress);
/* Null does nothing. */
void wexo_entry_close(wexo_entry_reader* reader);

/* --- One large file on several threads. -------------------------------------------------------- */

/* How many segments file i can be read in at once, each by a reader of its own on any thread: 1
 * for most files; a file larger than WEXO_SEGMENT_SIZE (32 MiB) that the writer split (a manifest
 * of version 4) has one per 32 MiB of its content, the last one shorter. 0 for a folder or an index
 * past the manifest. */
uint32_t wexo_entry_segments(const wexo_files* files, size_t i);
/* A reader of segment k of file i alone: the file's content from byte k * WEXO_SEGMENT_SIZE on, as
 * many bytes as the segment holds (wexo_entry_read as for a whole file). The read that hands out
 * the segment's last byte checks the segment's SHA-256, which the manifest keeps beside the file's,
 * and wexo_entry_checked is 1 from then. A split file is sound once every one of its segments was
 * so read, in any order, on any threads: readers of one file's segments run at once as readers of
 * different runs do. For a file of one segment this is wexo_entry_open; wexo_entry_reopen moves
 * the reader to whole files again. */
wexo_error wexo_entry_open_segment(wexo_files* files, size_t i, uint32_t k, wexo_entry_reader** out);

#ifdef __cplusplus
}
#endif

#endif /* WEXO_FILES_H */
