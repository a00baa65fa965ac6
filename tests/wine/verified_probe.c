/* The Wine tests' setup program for the folder rename: it reads its installer through sdk/ only
 * once the test says go, so that the attacker's move of the installer's folder lands between the
 * loader's checks and the setup program's open.
 *
 * Started with "/LOG=FILE /GO=FILE" in its parameters: writes started=1 to the log, waits until
 * the go file exists (25 s at most), then opens its installer with wexo_open_ex and writes
 * open=CODE (0 when it opened) and refusal= its text and detail= its line when it did not, or
 * data_sha256= the SHA-256 of the installation data it read.
 *
 * With "/TARGET=FOLDER" as well (a folder packed with --files): checks every file without writing
 * (verify=CODE, verified_bytes=), then installs the folder below FOLDER through the long-form
 * paths of wexo_target.h, each file's time and attributes set on its handle, and reads every entry
 * back by its path: installed=N, mismatched=N, first_mismatch= when one differs, read_only= for
 * each entry read back read-only, long_path= for each file. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wexo_files.h"
#include "wexo_setup.h"
#include "wexo_sha256.h"
#include "wexo_target.h"
#include "wexo_walk.h"

/* The value of NAME (such as "/LOG=") in the parameters, up to the next blank. */
static int Value(const char* parameters, const char* name, char* out, size_t size) {
  const char* at = strstr(parameters, name);
  size_t length;
  if (at == NULL) return 0;
  at += strlen(name);
  length = strcspn(at, " ");
  if (length >= size) return 0;
  memcpy(out, at, length);
  out[length] = '\0';
  return 1;
}

static uint64_t FileTimeOf(const FILETIME* t) { return (uint64_t)t->dwHighDateTime << 32 | t->dwLowDateTime; }

/* Writes entry i's content to a new file at path, its time and attributes set on the handle. */
static int WriteEntry(wexo_files* f, size_t i, const wchar_t* path) {
  static unsigned char piece[65536];
  const wexo_entry* e = wexo_files_entry(f, i);
  wexo_entry_reader* r = NULL;
  size_t got = 1;
  DWORD written;
  int ok = 1;
  HANDLE h = CreateFileW(path, GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 0, NULL, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, NULL);
  if (h == INVALID_HANDLE_VALUE) return 0;
  if (wexo_entry_open(f, i, &r) != WEXO_OK) ok = 0;
  while (ok && got != 0) {
    ok = wexo_entry_read(r, piece, sizeof piece, &got) == WEXO_OK &&
         (got == 0 || (WriteFile(h, piece, (DWORD)got, &written, NULL) && written == got));
  }
  ok = ok && wexo_entry_checked(r) && wexo_apply_entry_info(h, e);
  wexo_entry_close(r);
  CloseHandle(h);
  return ok;
}

static void Install(wexo_installer* w, const char* target, FILE* log) {
  wexo_files* f = NULL;
  wexo_progress* progress = wexo_progress_create();
  wchar_t folder[1024];
  char why[512] = "";
  size_t i, bad = 0, installed = 0, mismatched = 0;
  wexo_error e = wexo_open_files(w, &f);
  fprintf(log, "files=%d\n", (int)e);
  if (e != WEXO_OK || progress == NULL) return;
  e = wexo_files_verify(f, progress, &bad, why, sizeof why);
  fprintf(log, "verify=%d\nverified_bytes=%llu\n", (int)e, (unsigned long long)wexo_progress_done(progress));
  if (e != WEXO_OK) fprintf(log, "verify_detail=%s\n", why);
  wexo_progress_free(progress);
  MultiByteToWideChar(CP_UTF8, 0, target, -1, folder, 1024);
  for (i = 0; e == WEXO_OK && i < wexo_files_count(f); ++i) {
    const wexo_entry* entry = wexo_files_entry(f, i);
    wchar_t* path = wexo_long_path_w(folder, entry->path);
    int ok = path != NULL;
    if (ok && entry->kind == WEXO_ENTRY_FOLDER) ok = CreateDirectoryW(path, NULL);
    if (ok && entry->kind == WEXO_ENTRY_FILE) ok = WriteEntry(f, i, path);
    if (ok && entry->kind == WEXO_ENTRY_FILE) {
      char shown[2048];
      WideCharToMultiByte(CP_UTF8, 0, path, -1, shown, sizeof shown, NULL, NULL);
      fprintf(log, "long_path=%s\n", shown);
    }
    installed += ok ? 1 : 0;
    free(path);
  }
  /* A folder's time last, the deepest first: every name made in it moves it. */
  for (i = wexo_files_count(f); e == WEXO_OK && i-- > 0;) {
    const wexo_entry* entry = wexo_files_entry(f, i);
    wchar_t* path = wexo_long_path_w(folder, entry->path);
    HANDLE h;
    if (entry->kind != WEXO_ENTRY_FOLDER || path == NULL) {
      free(path);
      continue;
    }
    h = CreateFileW(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                    FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (h == INVALID_HANDLE_VALUE || !wexo_apply_entry_info(h, entry)) installed -= 1;
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    free(path);
  }
  for (i = 0; e == WEXO_OK && i < wexo_files_count(f); ++i) {
    const wexo_entry* entry = wexo_files_entry(f, i);
    wchar_t* path = wexo_long_path_w(folder, entry->path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    const DWORD want = wexo_windows_attributes(entry->attributes) & ~(DWORD)FILE_ATTRIBUTE_NORMAL;
    DWORD got;
    if (path == NULL || !GetFileAttributesExW(path, GetFileExInfoStandard, &data)) {
      ++mismatched;
      free(path);
      continue;
    }
    got = data.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    if (got & FILE_ATTRIBUTE_READONLY) fprintf(log, "read_only=%s\n", entry->path);
    if (got != want || FileTimeOf(&data.ftLastWriteTime) != entry->write_time) {
      if (mismatched++ == 0)
        fprintf(log, "first_mismatch=%s attributes 0x%lx for 0x%lx, time %llu for %llu\n", entry->path,
                (unsigned long)got, (unsigned long)want,
                (unsigned long long)FileTimeOf(&data.ftLastWriteTime), (unsigned long long)entry->write_time);
    }
    free(path);
  }
  fprintf(log, "installed=%lu\nmismatched=%lu\n", (unsigned long)installed, (unsigned long)mismatched);
  wexo_files_close(f);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR line, int show) {
  wexo_hand_off h;
  wexo_installer* w = NULL;
  char logPath[1024], goPath[1024], target[1024], detail[512];
  FILE* log;
  DWORD start = GetTickCount();
  wexo_error e;
  (void)instance, (void)previous, (void)line, (void)show;
  if (wexo_parse_own_command_line(&h) != WEXO_OK) return 2;
  if (!Value(h.parameters, "/LOG=", logPath, sizeof logPath) ||
      !Value(h.parameters, "/GO=", goPath, sizeof goPath))
    return 2;
  log = fopen(logPath, "w");
  if (log == NULL) return 3;
  fprintf(log, "started=1\n");
  fflush(log);
  while (GetFileAttributesA(goPath) == INVALID_FILE_ATTRIBUTES && GetTickCount() - start < 25000) Sleep(10);
  e = wexo_open_ex(&h, &w, detail, sizeof detail);
  fprintf(log, "open=%d\n", (int)e);
  if (e != WEXO_OK) fprintf(log, "refusal=%s\ndetail=%s\n", wexo_error_text(e), detail);
  if (e == WEXO_OK) {
    wexo_sha256 hash;
    unsigned char digest[WEXO_SHA256_SIZE], piece[65536];
    size_t got;
    int i;
    wexo_sha256_init(&hash);
    while ((e = wexo_read_installation_data(w, piece, sizeof piece, &got)) == WEXO_OK && got > 0)
      wexo_sha256_update(&hash, piece, got);
    wexo_sha256_final(&hash, digest);
    fprintf(log, "read=%d\ndata_sha256=", (int)e);
    for (i = 0; i < WEXO_SHA256_SIZE; ++i) fprintf(log, "%02x", digest[i]);
    fprintf(log, "\n");
    if (Value(h.parameters, "/TARGET=", target, sizeof target)) Install(w, target, log);
  }
  fclose(log);
  wexo_close(w);
  wexo_free_hand_off(&h);
  return 0;
}
