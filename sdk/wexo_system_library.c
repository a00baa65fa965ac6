/* System DLLs from System32 only. */
#include "wexo_system_library.h"

#ifdef _WIN32
#include <string.h>

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

HMODULE wexo_system_library(const wchar_t* name) {
  wchar_t path[MAX_PATH];
  const UINT length = GetSystemDirectoryW(path, MAX_PATH);
  const size_t name_length = wcslen(name);
  HMODULE module = LoadLibraryExW(name, NULL, LOAD_LIBRARY_SEARCH_SYSTEM32);
  /* Windows 7 without its loader update refuses the flag; the full path then names the file, and
   * the altered search looks for the DLL's own imports beside it before anywhere else. */
  if (module != NULL || GetLastError() != ERROR_INVALID_PARAMETER) return module;
  if (length == 0 || length + 1 + name_length >= MAX_PATH) return NULL;
  path[length] = L'\\';
  memcpy(path + length + 1, name, (name_length + 1) * sizeof *path);
  return LoadLibraryExW(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
}

void (*wexo_system_call(HMODULE module, const char* name))(void) {
  return module != NULL ? (void (*)(void))GetProcAddress(module, name) : NULL;
}
#endif
