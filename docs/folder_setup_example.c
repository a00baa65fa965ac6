/* A setup program of one's own on the SDK alone: `Setup.exe /DIR=C:\full\path [/LOG=FILE]` installs
 * every file of the folder packed with `wexo pack --files` below /DIR= on as many threads as the machine has
 * cores: each thread takes whole runs, and the segments of a large file go to every thread, written at their
 * offsets into one handle. Each file goes to NAME.part first and gets its time and attributes there; only
 * when every file was read with every check passed do the parts take their names. Any error ends with exit
 * code 1603 and the SDK's line of detail, which names a damaged file. Built by the test command through the
 * CMake package for both architectures (tests/cmake_consumer). */
#include <windows.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "wexo_parameters.h"
#include "wexo_setup.h"
#include "wexo_target.h"
#include "wexo_walk.h"

enum { MAX_THREADS = 32, BUFFER_SIZE = 1 << 20, WHOLE_RUN = -1 };

typedef struct Job { /* the file that begins a run, or a split file's segment */
  size_t entry;
  long segment; /* or WHOLE_RUN */
} Job;

static wexo_files* files;
static wchar_t target[32768]; /* /DIR= as a full path */
static wexo_progress* progress;
static Job* jobs;
static LONG job_count;
static volatile LONG next_job, started;
typedef struct Slot {             /* one per entry */
  HANDLE split;                   /* the one handle a split file's segments are written to */
  volatile LONG takers, segments; /* a bit for each thread that read one of its segments; how many */
  char made;                      /* its part file or its folder was made here */
} Slot;
static Slot* slot;
static volatile LONG failed;
static char failure[1024]; /* the first failure, which stops every reader within a piece */
static FILE* log_file;

static void Say(const char* format, ...) {
  char line[1200];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof line, format, args);
  va_end(args);
  fputs(line, stdout);
  if (log_file != NULL) fputs(line, log_file);
}

static void Fail(const char* what, const char* detail) {
  if (InterlockedExchange(&failed, 1) == 0) snprintf(failure, sizeof failure, "%s %s", what, detail);
  wexo_progress_cancel(progress);
}

static const char* Name(size_t i) { return wexo_files_entry(files, i)->path; }

/* Entry i's path below the target, with ".part" for a file that is not yet in place. */
static wchar_t* PathOf(size_t i, int part) {
  wchar_t* path = wexo_long_path_w(target, Name(i));
  wchar_t* longer = path != NULL ? (wchar_t*)realloc(path, (wcslen(path) + 6) * sizeof *path) : NULL;
  if (longer == NULL) free(path);
  return longer != NULL && part ? wcscat(longer, L".part") : longer;
}

/* A new part file: CREATE_NEW never writes through a name someone else put there. */
static HANDLE MakePart(size_t i) {
  wchar_t* path = PathOf(i, 1);
  HANDLE h = CreateFileW(path != NULL ? path : L"", GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 0, NULL,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL); /* "" is no file: refused */
  free(path);
  slot[i].made = h != INVALID_HANDLE_VALUE;
  if (!slot[i].made) Fail("cannot make the file", Name(i));
  return h;
}

/* Reads r to its end into h from offset on; 1 once the SDK vouched for every byte. */
static int Copy(wexo_entry_reader* r, HANDLE h, uint64_t offset, const char* name, char* buffer) {
  size_t got;
  wexo_error e;
  while ((e = wexo_entry_read(r, buffer, BUFFER_SIZE, &got)) == WEXO_OK && got != 0) {
    OVERLAPPED at = {0};
    DWORD wrote = 0;
    at.Offset = (DWORD)offset, at.OffsetHigh = (DWORD)(offset >> 32);
    if (!WriteFile(h, buffer, (DWORD)got, &wrote, &at) || wrote != got) return Fail("cannot write", name), 0;
    offset += got;
  }
  if (e != WEXO_OK) Fail(wexo_error_text(e), wexo_entry_error_detail(r));
  return e == WEXO_OK && wexo_entry_checked(r);
}

/* One reader moved along the run's files, so the run is decoded once. */
static void ReadRun(size_t run, wexo_entry_reader** r, char* buffer) {
  for (size_t i = run; i < wexo_files_count(files) && !wexo_progress_cancelled(progress);
       i = wexo_files_entry(files, i)->run_next) {
    char why[512];
    wexo_error e = *r == NULL ? wexo_entry_open_ex(files, i, r, why, sizeof why) : wexo_entry_reopen(*r, i);
    if (e != WEXO_OK) Fail(wexo_error_text(e), *r == NULL ? why : wexo_entry_error_detail(*r));
    HANDLE h = e == WEXO_OK ? MakePart(i) : INVALID_HANDLE_VALUE;
    if (h == INVALID_HANDLE_VALUE) return;
    wexo_entry_set_progress(*r, progress);
    int ok = Copy(*r, h, 0, Name(i), buffer);
    if (ok && !wexo_apply_entry_info(h, wexo_files_entry(files, i))) Fail("cannot set the time of", Name(i));
    CloseHandle(h);
    if (!ok) return;
  }
}

static void ReadSegment(Job job, unsigned self, char* buffer) {
  wexo_entry_reader* r = NULL;
  wexo_error e = wexo_entry_open_segment(files, job.entry, (uint32_t)job.segment, &r);
  if (e != WEXO_OK) Fail(wexo_error_text(e), Name(job.entry));
  if (e == WEXO_OK) wexo_entry_set_progress(r, progress);
  if (e == WEXO_OK &&
      Copy(r, slot[job.entry].split, (uint64_t)job.segment * WEXO_SEGMENT_SIZE, Name(job.entry), buffer))
    InterlockedOr(&slot[job.entry].takers, (LONG)(1u << self)),
        InterlockedIncrement(&slot[job.entry].segments);
  wexo_entry_close(r);
}

static DWORD WINAPI Work(void* unused) {
  const unsigned self = (unsigned)InterlockedIncrement(&started) - 1;
  char* buffer = (char*)malloc(BUFFER_SIZE);
  wexo_entry_reader* r = NULL;
  (void)unused;
  if (buffer == NULL) Fail("out of memory", "a thread's buffer");
  for (LONG n; buffer != NULL && !wexo_progress_cancelled(progress) &&
               (n = InterlockedIncrement(&next_job) - 1) < job_count;) {
    jobs[n].segment == WHOLE_RUN ? ReadRun(jobs[n].entry, &r, buffer) : ReadSegment(jobs[n], self, buffer);
  }
  wexo_entry_close(r);
  free(buffer);
  return 0;
}

/* Makes the folders and the split files' handles, and lists the runs and segments. */
static int Prepare(void) {
  const size_t count = wexo_files_count(files);
  for (size_t i = 0; i < count && !failed; ++i) {
    wchar_t* path = wexo_files_entry(files, i)->kind == WEXO_ENTRY_FOLDER ? PathOf(i, 0) : NULL;
    slot[i].made = path != NULL && CreateDirectoryW(path, NULL);
    if (path != NULL && !slot[i].made && GetLastError() != ERROR_ALREADY_EXISTS)
      Fail("cannot make the folder", Name(i));
    free(path);
  }
  for (size_t i = wexo_files_first_run(files); i < count && !failed; i = wexo_files_next_run(files, i)) {
    const uint32_t segments = wexo_entry_segments(files, i);
    if (segments <= 1) {
      jobs[job_count++] = (Job){i, WHOLE_RUN};
      continue;
    }
    if ((slot[i].split = MakePart(i)) == INVALID_HANDLE_VALUE) break;
    const LARGE_INTEGER size = {.QuadPart = (LONGLONG)wexo_files_entry(files, i)->size};
    if (!SetFilePointerEx(slot[i].split, size, NULL, FILE_BEGIN) || !SetEndOfFile(slot[i].split))
      Fail("no room for", Name(i));
    for (uint32_t k = 0; k < segments; ++k) jobs[job_count++] = (Job){i, (long)k};
  }
  return !failed;
}

/* Puts every part in its place once all were read, or removes what was made. A folder keeps the
 * time of its making: its time would move with every name made in it. */
static int Finish(int ok) {
  const size_t count = wexo_files_count(files);
  for (size_t i = 0; i < count; ++i) {
    const wexo_entry* e = wexo_files_entry(files, i);
    if (slot[i].split == NULL || slot[i].split == INVALID_HANDLE_VALUE) continue;
    unsigned takers = 0;
    for (unsigned long bits = (unsigned long)slot[i].takers; bits != 0; bits &= bits - 1) ++takers;
    Say("%s: %ld of %lu segments read, on %u threads\n", e->path, (long)slot[i].segments,
        (unsigned long)wexo_entry_segments(files, i), takers);
    if (ok && !wexo_apply_entry_info(slot[i].split, e)) Fail("cannot set the time of", e->path), ok = 0;
    CloseHandle(slot[i].split);
  }
  for (size_t i = count; i-- > 0;) { /* what a folder holds before the folder */
    wchar_t *part = PathOf(i, 1), *final = PathOf(i, 0);
    const int folder = wexo_files_entry(files, i)->kind == WEXO_ENTRY_FOLDER,
              mine = slot[i].made && final != NULL;
    if (mine && !ok)
      folder ? RemoveDirectoryW(final) : DeleteFileW(part);
    else if (mine && !folder && !MoveFileExW(part, final, MOVEFILE_REPLACE_EXISTING))
      Fail("cannot rename", Name(i)), ok = 0;
    free(part), free(final);
  }
  return ok;
}

/* The value of /NAME= as UTF-16 in out (32768 units); 0 when it is not given. */
static int Parameter(const char* parameters, const char* name, wchar_t* out) {
  static char value[32768];
  return wexo_parameter_value(parameters, name, value, sizeof value) == 1 &&
         MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, value, -1, out, 32768) > 0;
}

int main(void) {
  wexo_hand_off h;
  wexo_installer* w = NULL;
  char why[1024] = "";
  wexo_error e = wexo_parse_own_command_line(&h);
  if (e != WEXO_OK) return printf("%s\n", wexo_error_text(e)), 1603;
  static wchar_t log_name[32768], dir[32768];
  if (Parameter(h.parameters, "LOG", log_name) && (log_file = _wfopen(log_name, L"w")) == NULL)
    Fail("cannot write the log", h.parameters);
  else if (!Parameter(h.parameters, "DIR", dir) || GetFullPathNameW(dir, 32768, target, NULL) - 1u >= 32767u)
    Fail("no target folder", "give /DIR=FULL\\PATH");
  /* Every file is read and checked below, so the open need not hash the installation data first. */
  else if ((e = wexo_open_flags(&h, WEXO_OPEN_FILES_CHECKED, &w, why, sizeof why)) != WEXO_OK)
    Fail(wexo_error_text(e), why);
  else if ((e = wexo_open_files(w, &files)) != WEXO_OK)
    Fail(wexo_error_text(e), wexo_error_detail(w));
  else if ((progress = wexo_progress_create()) == NULL)
    Fail("out of memory", "the progress");
  if (files != NULL && !failed) {
    const size_t count = wexo_files_count(files);
    size_t slots = 1;
    for (size_t i = 0; i < count; ++i) slots += wexo_entry_segments(files, i);
    jobs = (Job*)calloc(slots, sizeof *jobs), slot = (Slot*)calloc(count + 1, sizeof *slot);
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const ULONGLONG start = GetTickCount64();
    int ok = jobs != NULL && slot != NULL;
    if (!ok)
      Fail("out of memory", "the list of files");
    else if (CreateDirectoryW(target, NULL) || GetLastError() == ERROR_ALREADY_EXISTS)
      ok = Prepare();
    else
      Fail("cannot make the folder", h.parameters), ok = 0;
    HANDLE threads[MAX_THREADS];
    DWORD n = 0,
          wanted = system.dwNumberOfProcessors < MAX_THREADS ? system.dwNumberOfProcessors : MAX_THREADS;
    while (ok && n < wanted && n < (DWORD)job_count &&
           (threads[n] = CreateThread(NULL, 0, Work, NULL, 0, NULL)) != NULL)
      ++n;
    if (ok && n == 0 && job_count > 0) Fail("cannot start a thread", "the first");
    if (n > 0) WaitForMultipleObjects(n, threads, TRUE, INFINITE);
    for (DWORD t = 0; t < n; ++t) CloseHandle(threads[t]);
    if (slot != NULL && Finish(ok && !failed))
      Say("installed %lu entries, %llu bytes, on %lu threads of %lu cores in %llu ms\n", (unsigned long)count,
          (unsigned long long)wexo_progress_done(progress), (unsigned long)n,
          (unsigned long)system.dwNumberOfProcessors, (unsigned long long)(GetTickCount64() - start));
  }
  if (failed) Say("error: %s\n", failure);
  wexo_progress_free(progress);
  wexo_files_close(files);
  wexo_close(w);
  wexo_free_hand_off(&h);
  if (log_file != NULL) fclose(log_file);
  return failed ? 1603 : 0;
}
