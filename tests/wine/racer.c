/* The Wine tests' hostile process: while an installer runs, it watches the temp directory for the
 * loader's private directory and tries what an unelevated process of the same user would try.
 *
 *   racer WATCH_DIR INSTALLER REPORT SECONDS [plant | RELEASE [STARTED]]
 *
 * Every try is made once, as soon as its target is there, and its outcome written to REPORT as
 * KEY=ok or KEY=refused ERROR: rename-directory= (the private directory moved aside),
 * write-program= (the extracted program opened for writing), replace-program= (another file moved
 * over it), delete-program=, write-installer= (the installer opened for writing), move-installer=
 * (the installer renamed). With "plant" it first drops a DLL into the private directory
 * (plant-dll=). With RELEASE it makes that file once its tries are done: a setup program started
 * with /WAIT=RELEASE runs until then, so every try falls while the loader holds what it made and
 * its own file, and none after its clean-up has let go of them. With STARTED (a file the setup
 * program makes once it runs, such as its log) the tries on the program and the installer wait for
 * it: before the start the loader trades its writing handle for a reading one, and a writer that
 * comes in that moment rightly stops the start (its check after the trade is tested on the host),
 * which under load made the case end in a box instead of a run. It gives up after SECONDS. The
 * first line, ready=1, tells the test that it watches. */
#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

static void Report(FILE* out, const char* key, BOOL ok) {
  if (ok)
    fprintf(out, "%s=ok\n", key);
  else
    fprintf(out, "%s=refused %lu\n", key, GetLastError());
  fflush(out);
}

/* The first entry of dir matching pattern, as a full path; 0 when there is none. */
static int FindEntry(const wchar_t* dir, const wchar_t* pattern, wchar_t* found, size_t size) {
  wchar_t search[MAX_PATH * 2];
  WIN32_FIND_DATAW data;
  HANDLE h;
  _snwprintf(search, sizeof search / sizeof search[0], L"%ls\\%ls", dir, pattern);
  h = FindFirstFileW(search, &data);
  if (h == INVALID_HANDLE_VALUE) return 0;
  FindClose(h);
  _snwprintf(found, size, L"%ls\\%ls", dir, data.cFileName);
  return 1;
}

int wmain(int argc, wchar_t** argv) {
  wchar_t directory[MAX_PATH * 2];
  wchar_t program[MAX_PATH * 2];
  wchar_t aside[MAX_PATH * 2];
  wchar_t path[MAX_PATH * 2];
  FILE* out;
  DWORD start = GetTickCount();
  int haveDirectory = 0;
  int plant;
  const wchar_t* release;
  const wchar_t* started;
  if (argc < 5) return 2;
  plant = argc >= 6 && wcscmp(argv[5], L"plant") == 0;
  release = argc >= 6 && !plant ? argv[5] : NULL;
  started = argc >= 7 && !plant ? argv[6] : NULL;
  out = _wfopen(argv[3], L"wb");
  if (out == NULL) return 1;
  fputs("ready=1\n", out);
  fflush(out);
  while (GetTickCount() - start < (DWORD)_wtoi(argv[4]) * 1000) {
    if (!haveDirectory &&
        FindEntry(argv[1], L"Wexo-????????", directory, sizeof directory / sizeof directory[0])) {
      HANDLE h;
      if (plant) {
        _snwprintf(path, sizeof path / sizeof path[0], L"%ls\\version.dll", directory);
        h = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_NEW, 0, NULL);
        Report(out, "plant-dll", h != INVALID_HANDLE_VALUE);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
      }
      /* Tried only now, while the loader holds its file: before it starts, writing is allowed,
       * and a writer would keep the start itself from opening the installer. */
      h = CreateFileW(argv[2], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                      OPEN_EXISTING, 0, NULL);
      Report(out, "write-installer", h != INVALID_HANDLE_VALUE);
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
      haveDirectory = 1;
    }
    if (haveDirectory && (started == NULL || GetFileAttributesW(started) != INVALID_FILE_ATTRIBUTES) &&
        FindEntry(directory, L"QZV*.tmp", program, sizeof program / sizeof program[0])) {
      HANDLE h;
      /* Tried only once the program is there: the directory is held from just after its creation,
       * and in that moment only its access list keeps others out, which Wine does not enforce. */
      _snwprintf(aside, sizeof aside / sizeof aside[0], L"%ls-aside", directory);
      Report(out, "rename-directory", MoveFileW(directory, aside));
      h = CreateFileW(program, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                      OPEN_EXISTING, 0, NULL);
      Report(out, "write-program", h != INVALID_HANDLE_VALUE);
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
      /* The decoy is made outside the private directory: one beside the program would rightly stop
       * the start, and the run's clean-up would then let go of the program while the racer tries. */
      _snwprintf(path, sizeof path / sizeof path[0], L"%ls\\racer-decoy.tmp", argv[1]);
      h = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
      Report(out, "replace-program", MoveFileExW(path, program, MOVEFILE_REPLACE_EXISTING));
      DeleteFileW(path);
      Report(out, "delete-program", DeleteFileW(program));
      _snwprintf(path, sizeof path / sizeof path[0], L"%ls-aside", argv[2]);
      if (MoveFileW(argv[2], path)) {
        Report(out, "move-installer", TRUE);
        MoveFileW(path, argv[2]);
      } else {
        Report(out, "move-installer", FALSE);
      }
      break;
    }
    Sleep(1);
  }
  fputs("done=1\n", out);
  fclose(out);
  if (release != NULL) {
    HANDLE h = CreateFileW(release, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  return 0;
}
