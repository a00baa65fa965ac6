/* A setup program that reports how it would split its command line: CommandLineToArgvW over
 * GetCommandLineW (what a wide program sees), the same rule over GetCommandLineA read back (what an
 * ANSI program sees, the system's best fit included), and the ANSI runtime's own argv. The log goes
 * to the file the environment variable WEXO_ARGS_LOG names; lines in UTF-8:
 *   wide<i>= / ansi<i>= / crt<i>=   each argument
 *   agree=1 when every ANSI argument is the ANSI form of the wide one, one for one
 *   crt_agree=1 the same for the runtime's argv */
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void WriteWide(FILE* out, const char* key, int i, const wchar_t* text) {
  char utf8[65536];
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
  fprintf(out, "%s%d=%s\n", key, i, n > 0 ? utf8 : "");
}

/* The ANSI form of a wide text, as the system converts a command line. */
static void AnsiOf(const wchar_t* text, char* ansi, int size) {
  if (WideCharToMultiByte(CP_ACP, 0, text, -1, ansi, size, NULL, NULL) <= 0) ansi[0] = '\0';
}

int main(int argc, char** argv) {
  static wchar_t logPath[4096];
  static wchar_t ansiLine[32768];
  int wideCount = 0, ansiCount = 0, i, agree, crtAgree;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &wideCount);
  wchar_t** fromAnsi;
  FILE* out;
  if (!GetEnvironmentVariableW(L"WEXO_ARGS_LOG", logPath, sizeof logPath / sizeof logPath[0])) return 2;
  MultiByteToWideChar(CP_ACP, 0, GetCommandLineA(), -1, ansiLine, sizeof ansiLine / sizeof ansiLine[0]);
  fromAnsi = CommandLineToArgvW(ansiLine, &ansiCount);
  if (wide == NULL || fromAnsi == NULL) return 3;
  out = _wfopen(logPath, L"wb");
  if (out == NULL) return 4;
  agree = wideCount == ansiCount;
  crtAgree = wideCount == argc;
  fprintf(out, "wide_count=%d\nansi_count=%d\ncrt_count=%d\n", wideCount, ansiCount, argc);
  for (i = 0; i < wideCount; ++i) {
    char expected[32768], got[32768];
    WriteWide(out, "wide", i, wide[i]);
    AnsiOf(wide[i], expected, sizeof expected);
    if (i < ansiCount) {
      WriteWide(out, "ansi", i, fromAnsi[i]);
      AnsiOf(fromAnsi[i], got, sizeof got);
      if (strcmp(expected, got) != 0) agree = 0;
    }
    if (i < argc && strcmp(expected, argv[i]) != 0) crtAgree = 0;
  }
  fprintf(out, "agree=%d\ncrt_agree=%d\n", agree, crtAgree);
  fclose(out);
  LocalFree(wide);
  LocalFree(fromAnsi);
  return 0;
}
