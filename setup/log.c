/* The plain log /LOG= asks for: one line per step, UTF-8, written as it happens so that a run that
 * ends abruptly still shows how far it came. */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "setup.h"

static HANDLE gLog = INVALID_HANDLE_VALUE;
static CRITICAL_SECTION gLogLock;

void OpenLog(const wchar_t* path, int append) {
  InitializeCriticalSection(&gLogLock);
  if (path == NULL || path[0] == L'\0') return;
  gLog = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, NULL, append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
}

void Log(const char* format, ...) {
  if (gLog == INVALID_HANDLE_VALUE) return;
  char line[2048];
  va_list arguments;
  va_start(arguments, format);
  int n = vsnprintf(line, sizeof line - 2, format, arguments);
  va_end(arguments);
  if (n < 0) return;
  if ((size_t)n > sizeof line - 3) n = (int)(sizeof line - 3);
  line[n++] = '\r';
  line[n++] = '\n';
  DWORD written;
  EnterCriticalSection(&gLogLock);
  WriteFile(gLog, line, (DWORD)n, &written, NULL);
  LeaveCriticalSection(&gLogLock);
}

void LogWide(const char* what, const wchar_t* text) {
  char* utf8 = Utf8Of(text != NULL ? text : L"");
  Log("%s%s", what, utf8 != NULL ? utf8 : "?");
  free(utf8);
}

void CloseLog(void) {
  if (gLog != INVALID_HANDLE_VALUE) CloseHandle(gLog);
  gLog = INVALID_HANDLE_VALUE;
}
