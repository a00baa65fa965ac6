/* The least a Windows program does to install a folder's files, and nothing else: creates each
 * file new, writes its bytes (4,000 of them), sets its write time on the handle and closes it, on
 * THREADS threads, after making the folders. What Wine takes for it is the floor under any setup
 * program's time for the same folder. Not a test.
 *
 *   create_floor.exe TARGET\ THREADS LIST     LIST: lines "D path" (folders first) and "F path" */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static wchar_t** gFiles;
static LONG gCount, gNext;
static char gBytes[4000];

static double Now(void) {
  LARGE_INTEGER frequency, count;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&count);
  return (double)count.QuadPart / (double)frequency.QuadPart;
}

static DWORD WINAPI Work(LPVOID unused) {
  (void)unused;
  for (;;) {
    const LONG i = InterlockedIncrement(&gNext) - 1;
    if (i >= gCount) return 0;
    HANDLE h = CreateFileW(gFiles[i], GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE) {
      fprintf(stderr, "cannot create file %ld: error %lu\n", (long)i, GetLastError());
      continue;
    }
    DWORD written;
    const FILETIME time = {0, 30000000};
    WriteFile(h, gBytes, sizeof gBytes, &written, NULL);
    SetFileTime(h, NULL, NULL, &time);
    CloseHandle(h);
  }
}

static wchar_t* Joined(const char* base, const char* path) {
  const size_t b = strlen(base), n = strlen(path);
  wchar_t* w = (wchar_t*)malloc((b + n + 1) * 4);
  if (w == NULL) exit(2);
  MultiByteToWideChar(CP_UTF8, 0, base, -1, w, (int)b + 1);
  MultiByteToWideChar(CP_UTF8, 0, path, -1, w + wcslen(w), (int)n + 1);
  for (wchar_t* p = w; *p != 0; ++p)
    if (*p == L'/') *p = L'\\';
  return w;
}

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const int threads = atoi(argv[2]);
  FILE* list = fopen(argv[3], "r");
  if (list == NULL || threads < 1 || threads > 64) return 2;
  char line[4096];
  wchar_t** folders = NULL;
  LONG folderCount = 0, room = 0;
  while (fgets(line, sizeof line, list) != NULL) {
    line[strcspn(line, "\r\n")] = 0;
    if (strlen(line) < 3) continue;
    if (folderCount + gCount >= room) {
      room = room * 2 + 1024;
      folders = (wchar_t**)realloc(folders, (size_t)room * sizeof *folders);
      gFiles = (wchar_t**)realloc(gFiles, (size_t)room * sizeof *gFiles);
      if (folders == NULL || gFiles == NULL) return 2;
    }
    if (line[0] == 'D')
      folders[folderCount++] = Joined(argv[1], line + 2);
    else
      gFiles[gCount++] = Joined(argv[1], line + 2);
  }
  const double t0 = Now();
  wchar_t* target = Joined(argv[1], "");
  CreateDirectoryW(target, NULL);
  for (LONG i = 0; i < folderCount; ++i) CreateDirectoryW(folders[i], NULL);
  const double t1 = Now();
  HANDLE started[64];
  for (int i = 0; i < threads; ++i) started[i] = CreateThread(NULL, 0, Work, NULL, 0, NULL);
  WaitForMultipleObjects((DWORD)threads, started, TRUE, INFINITE);
  const double t2 = Now();
  printf("folders %ld %.0f ms, files %ld %.0f ms, on %d threads\n", (long)folderCount, (t1 - t0) * 1e3,
         (long)gCount, (t2 - t1) * 1e3, threads);
  return 0;
}
