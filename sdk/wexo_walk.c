/* The walks every setup program makes over a packed folder: runs, a path looked up, progress and a
 * stop shared between threads, and every file checked without writing. */
#include "wexo_walk.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wexo_internal.h"

#if defined(_MSC_VER)
#include <windows.h>
#endif

/* --- Runs ------------------------------------------------------------------------------------- */

static size_t run_from(const wexo_files* f, size_t i) {
  const size_t count = wexo_files_count(f);
  for (; i < count; ++i) {
    const wexo_entry* e = wexo_files_entry(f, i);
    if (e->kind == WEXO_ENTRY_FILE && e->run == i) return i;
  }
  return count;
}

size_t wexo_files_first_run(const wexo_files* f) { return run_from(f, 0); }

size_t wexo_files_next_run(const wexo_files* f, size_t run) {
  const size_t count = wexo_files_count(f);
  return run < count ? run_from(f, run + 1) : count;
}

/* --- Looking a path up ------------------------------------------------------------------------ */

/* The manifest's order: bytes compared with the separator below every other byte, so that each
 * folder's contents come right behind it; '/' is read as the separator in the path asked for. */
static int compare(const char* entry, const char* asked) {
  for (;; ++entry, ++asked) {
    const unsigned a = *entry == '\\' ? 1u : *entry == '\0' ? 0u : (unsigned char)*entry + 1u;
    const unsigned b = *asked == '\\' || *asked == '/' ? 1u
                       : *asked == '\0'                ? 0u
                                                       : (unsigned char)*asked + 1u;
    if (a != b) return a < b ? -1 : 1;
    if (a == 0) return 0;
  }
}

size_t wexo_files_find(const wexo_files* f, const char* path) {
  const size_t count = wexo_files_count(f);
  size_t low = 0, high = count;
  if (path == NULL) return count;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    const int order = compare(wexo_files_entry(f, middle)->path, path);
    if (order == 0) return middle;
    if (order < 0)
      low = middle + 1;
    else
      high = middle;
  }
  return count;
}

/* --- Progress and cancellation ---------------------------------------------------------------- */

struct wexo_progress {
  /* Touched only through the atomic operations below: a reader on one thread adds while the
   * window's thread reads the count and sets the flag. */
  uint64_t done;
  int32_t cancelled;
};

#if defined(__GNUC__) || defined(__clang__)
static void add_u64(uint64_t* at, uint64_t n) { __atomic_fetch_add(at, n, __ATOMIC_RELAXED); }
static uint64_t load_u64(const uint64_t* at) { return __atomic_load_n(at, __ATOMIC_RELAXED); }
static void set_flag(int32_t* at) { __atomic_store_n(at, 1, __ATOMIC_RELEASE); }
static int32_t load_flag(const int32_t* at) { return __atomic_load_n(at, __ATOMIC_ACQUIRE); }
#elif defined(_MSC_VER)
static void add_u64(uint64_t* at, uint64_t n) { InterlockedExchangeAdd64((volatile LONG64*)at, (LONG64)n); }
static uint64_t load_u64(const uint64_t* at) {
  return (uint64_t)InterlockedCompareExchange64((volatile LONG64*)at, 0, 0);
}
static void set_flag(int32_t* at) { InterlockedExchange((volatile LONG*)at, 1); }
static int32_t load_flag(const int32_t* at) { return InterlockedCompareExchange((volatile LONG*)at, 0, 0); }
#else
#error "no atomic operations known for this compiler"
#endif

wexo_progress* wexo_progress_create(void) { return (wexo_progress*)calloc(1, sizeof(wexo_progress)); }

void wexo_progress_free(wexo_progress* p) { free(p); }

void wexo_progress_add(wexo_progress* p, uint64_t bytes) {
  if (p != NULL) add_u64(&p->done, bytes);
}

uint64_t wexo_progress_done(const wexo_progress* p) { return p != NULL ? load_u64(&p->done) : 0; }

void wexo_progress_cancel(wexo_progress* p) {
  if (p != NULL) set_flag(&p->cancelled);
}

int wexo_progress_cancelled(const wexo_progress* p) { return p != NULL && load_flag(&p->cancelled) != 0; }

/* --- Opening with a reason -------------------------------------------------------------------- */

static void say(char* detail, size_t detail_size, const char* text) {
  if (detail != NULL && detail_size > 0) snprintf(detail, detail_size, "%s", text);
}

wexo_error wexo_entry_open_ex(wexo_files* f, size_t i, wexo_entry_reader** out, char* detail,
                              size_t detail_size) {
  char why[400];
  const wexo_entry* e = wexo_files_entry(f, i);
  wexo_error error;
  if (out != NULL) *out = NULL;
  if (f == NULL || out == NULL) {
    say(detail, detail_size, f == NULL ? "no folder" : "nowhere to put the reader");
    return WEXO_ERROR_USAGE;
  }
  if (e == NULL) {
    snprintf(why, sizeof why, "entry %lu is past the manifest's %lu entries", (unsigned long)i,
             (unsigned long)wexo_files_count(f));
    say(detail, detail_size, why);
    return WEXO_ERROR_USAGE;
  }
  if (e->kind != WEXO_ENTRY_FILE) {
    snprintf(why, sizeof why, "%s: a folder has no content to read", e->path);
    say(detail, detail_size, why);
    return WEXO_ERROR_USAGE;
  }
  error = wexo_entry_open(f, i, out);
  if (error != WEXO_OK) {
    snprintf(why, sizeof why, "%s: %s", e->path,
             error == WEXO_ERROR_MEMORY ? "out of memory for its reader" : wexo_error_text(error));
  } else {
    why[0] = '\0';
  }
  say(detail, detail_size, why);
  return error;
}

/* --- Checking everything ---------------------------------------------------------------------- */

wexo_error wexo_files_verify(wexo_files* f, wexo_progress* progress, size_t* bad, char* detail,
                             size_t detail_size) {
  const size_t count = wexo_files_count(f);
  size_t limit = count, run;
  wexo_error first = WEXO_OK;
  wexo_entry_reader* reader = NULL;
  uint8_t* buffer;
  if (bad != NULL) *bad = count;
  say(detail, detail_size, "");
  if (f == NULL) {
    say(detail, detail_size, "no folder");
    return WEXO_ERROR_USAGE;
  }
  buffer = (uint8_t*)malloc(65536);
  if (buffer == NULL) {
    say(detail, detail_size, "out of memory for checking the folder");
    return WEXO_ERROR_MEMORY;
  }
  /* Runs interleave in the manifest, so the first damaged file of one run need not be the first in
   * the manifest: once one is found at limit, only runs that begin before it can hold an earlier
   * one, and only their files in front of it need reading. */
  for (run = wexo_files_first_run(f); run < limit; run = wexo_files_next_run(f, run)) {
    size_t j;
    for (j = run; j < limit; j = wexo_files_entry(f, j)->run_next) {
      wexo_error e = reader == NULL ? wexo_entry_open_ex(f, j, &reader, detail, detail_size)
                                    : wexo_entry_reopen(reader, j);
      size_t got = 1;
      if (e == WEXO_OK) wexo_entry_set_progress(reader, progress);
      while (e == WEXO_OK && got != 0) e = wexo_entry_read(reader, buffer, 65536, &got);
      if (e == WEXO_OK) continue;
      if (e != WEXO_ERROR_DIGEST && e != WEXO_ERROR_DATA) {
        /* Not a damaged file: nothing more can be said of the rest. */
        if (reader != NULL) say(detail, detail_size, wexo_entry_error_detail(reader));
        if (bad != NULL) *bad = count;
        wexo_entry_close(reader);
        free(buffer);
        return e;
      }
      first = e;
      limit = j;
      if (bad != NULL) *bad = j;
      say(detail, detail_size, wexo_entry_error_detail(reader));
      break;
    }
  }
  wexo_entry_close(reader);
  free(buffer);
  return first;
}

wexo_error wexo_installer_name_damaged_file(wexo_installer* w, char* detail, size_t detail_size) {
  wexo_files* f = NULL;
  size_t bad = 0;
  char line[512];
  wexo_error e;
  if (wexo_open_files(w, &f) != WEXO_OK) return WEXO_OK;
  e = wexo_files_verify(f, NULL, &bad, line, sizeof line);
  if (e != WEXO_OK && bad < wexo_files_count(f))
    say(detail, detail_size, line);
  else
    e = WEXO_OK;
  wexo_files_close(f);
  return e;
}
