/* The plain log /LOG= asks for: one line per step, UTF-8, written as it happens so that a run that
 * ends abruptly still shows how far it came. The setup program may run elevated while the log's
 * name is in a folder the user can write: the log is opened without following a link at its name,
 * and written only when the handle is a plain file with one name, the one given; otherwise there is
 * no log, and nothing was written through the link. */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "safe_path.h"
#include "setup.h"

static HANDLE gLog = INVALID_HANDLE_VALUE;
static CRITICAL_SECTION gLogLock;

/* The given name in the form the system names handles by. */
static wchar_t* FullLongName(const wchar_t* path) {
  const DWORD n = GetFullPathNameW(path, 0, NULL, NULL);
  wchar_t* full = n > 0 ? (wchar_t*)malloc(((size_t)n + 1) * sizeof *full) : NULL;
  if (full == NULL || GetFullPathNameW(path, n + 1, full, NULL) == 0) {
    free(full);
    return NULL;
  }
  wchar_t* longName = wexo_long_path_w(full, "");
  free(full);
  return longName;
}

void OpenLog(const wchar_t* path, int append) {
  InitializeCriticalSection(&gLogLock);
  if (path == NULL || path[0] == L'\0') return;
  wchar_t* name = FullLongName(path);
  if (name == NULL) return;
  /* Opened as it is (not truncated) until the handle is known to be the file named. */
  HANDLE h = CreateFileW(name, FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
                         NULL, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
  BY_HANDLE_FILE_INFORMATION info;
  LARGE_INTEGER zero = {0};
  int ok = h != INVALID_HANDLE_VALUE && IsPlainAt(h, 0, NULL) && IsNamedAs(h, name, 1) &&
           GetFileInformationByHandle(h, &info) && info.nNumberOfLinks == 1;
  if (ok) ok = append ? SetFilePointerEx(h, zero, NULL, FILE_END) : SetEndOfFile(h);
  free(name);
  if (!ok) {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return;
  }
  gLog = h;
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

void LogLines(const char* text, size_t size) {
  if (gLog == INVALID_HANDLE_VALUE || size == 0) return;
  DWORD written;
  EnterCriticalSection(&gLogLock);
  WriteFile(gLog, text, (DWORD)size, &written, NULL);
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
