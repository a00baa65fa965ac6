/* Walking a packed folder as every setup program does: its runs one after the other, a file by its
 * path, the bytes done so far and a stop asked for from another thread, and every file read and
 * checked without writing a byte. Built on wexo_files.h alone.
 *
 *   wexo_progress *p = wexo_progress_create();     (another thread: wexo_progress_done(p) for a bar,
 *                                                   wexo_progress_cancel(p) for the Cancel button)
 *   size_t bad;
 *   char why[512];
 *   if (wexo_files_verify(f, p, &bad, why, sizeof why) != WEXO_OK) say why, write nothing
 *   for (i = wexo_files_first_run(f); i < wexo_files_count(f); i = wexo_files_next_run(f, i))
 *     one reader (wexo_entry_set_progress(r, p)) along j = i, wexo_files_entry(f, j)->run_next
 *   wexo_progress_free(p);
 */
#ifndef WEXO_WALK_H
#define WEXO_WALK_H

#include <stddef.h>
#include <stdint.h>

#include "wexo_files.h"

#ifdef __cplusplus
extern "C" {
#endif

/* --- Runs. ------------------------------------------------------------------------------------- */

/* The first file that begins a run, or wexo_files_count() when the folder holds no file. Every file
 * lies in exactly one run: an empty file is a run of its own, folders are in none. */
size_t wexo_files_first_run(const wexo_files* files);
/* The file that begins the run behind the one file run begins (runs in the manifest's order of
 * their first files), or wexo_files_count() after the last. */
size_t wexo_files_next_run(const wexo_files* files, size_t run);

/* --- Looking a path up. ------------------------------------------------------------------------ */

/* The index of the entry (file or folder) whose path is path, compared byte for byte as the
 * manifest holds it, '/' taken for '\\'; wexo_files_count() when there is none. The manifest's
 * order makes this a binary search. */
size_t wexo_files_find(const wexo_files* files, const char* path);

/* --- Progress and cancellation. ---------------------------------------------------------------- */

/* A count of bytes done and a stop flag, shared between the threads that read and the one that
 * shows the progress. Every call below may be made from any thread at any time, as long as the
 * object is not freed meanwhile; on a null one they do nothing and read 0. (The type is declared in
 * wexo_files.h.) */

/* A new object, 0 bytes done and not cancelled; null when out of memory. */
wexo_progress* wexo_progress_create(void);
/* Frees it; no reader may still hold it. Null does nothing. */
void wexo_progress_free(wexo_progress* progress);
/* Adds bytes done (readers given it with wexo_entry_set_progress add what they hand out). */
void wexo_progress_add(wexo_progress* progress, uint64_t bytes);
/* The bytes done so far. */
uint64_t wexo_progress_done(const wexo_progress* progress);
/* Asks every reader that holds it to stop: each one's next piece is not begun, and its read gives
 * WEXO_ERROR_CANCELLED. A reader stops within one piece (1 MiB of the file) of a run of deflated
 * pieces, and within the bytes one wexo_entry_read asks for of a run in zstd's form (one frame,
 * looked at before each block of output, never only at the run's end). */
void wexo_progress_cancel(wexo_progress* progress);
/* 1 once wexo_progress_cancel was called, else 0. */
int wexo_progress_cancelled(const wexo_progress* progress);

/* --- Checking everything. ---------------------------------------------------------------------- */

/* Reads every file of the folder as installing it would and writes nothing: every piece of every
 * run and every file's SHA-256, which take in every byte of the installation data. WEXO_OK when
 * everything is sound. Otherwise the error of the first damaged file in the manifest's order
 * (WEXO_ERROR_DIGEST or WEXO_ERROR_DATA), *bad its index and detail (detail_size bytes, may be
 * null) the line naming it. progress (may be null) counts the files' bytes and can stop it:
 * WEXO_ERROR_CANCELLED. One thread. */
wexo_error wexo_files_verify(wexo_files* files, wexo_progress* progress, size_t* bad, char* detail,
                             size_t detail_size);

/* As wexo_entry_open, with detail (detail_size bytes, may be null) saying why on error: the index
 * past the manifest, an entry that is a folder, out of memory. "" on success. */
wexo_error wexo_entry_open_ex(wexo_files* files, size_t i, wexo_entry_reader** out, char* detail,
                              size_t detail_size);

#ifdef __cplusplus
}
#endif

#endif /* WEXO_WALK_H */
