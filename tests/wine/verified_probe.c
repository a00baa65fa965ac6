/* The Wine tests' setup program for the folder rename: it reads its installer through sdk/ only
 * once the test says go, so that the attacker's move of the installer's folder lands between the
 * loader's checks and the setup program's open.
 *
 * Started with "/LOG=FILE /GO=FILE" in its parameters: writes started=1 to the log, waits until
 * the go file exists (25 s at most), then opens its installer with wexo_open and writes open=CODE
 * (0 when it opened) and refusal= its text when it did not, or data_sha256= the SHA-256 of the installation data it
 * read. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wexo_setup.h"
#include "wexo_sha256.h"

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

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR line, int show) {
  wexo_hand_off h;
  wexo_installer* w = NULL;
  char logPath[1024], goPath[1024];
  FILE* log;
  DWORD start = GetTickCount();
  wexo_error e;
  (void)instance, (void)previous, (void)line, (void)show;
  if (wexo_parse_own_command_line(&h) != WEXO_OK) return 2;
  if (!Value(h.parameters, "/LOG=", logPath, sizeof logPath) || !Value(h.parameters, "/GO=", goPath, sizeof goPath))
    return 2;
  log = fopen(logPath, "w");
  if (log == NULL) return 3;
  fprintf(log, "started=1\n");
  fflush(log);
  while (GetFileAttributesA(goPath) == INVALID_FILE_ATTRIBUTES && GetTickCount() - start < 25000) Sleep(10);
  e = wexo_open(&h, &w);
  fprintf(log, "open=%d\n", (int)e);
  if (e != WEXO_OK) fprintf(log, "refusal=%s\n", wexo_error_text(e));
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
  }
  fclose(log);
  wexo_close(w);
  wexo_free_hand_off(&h);
  return 0;
}
