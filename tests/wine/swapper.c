/* The Wine tests' rename-and-replace attack: another process of the user renames the installer
 * as it starts and puts a decoy at its path (the genuine installer's headers over another
 * installer's payload, its index where the genuine one's stands).
 *
 *   swapper hold|race INSTALLER DECOY ASIDE RUNS LOG_DIR REPORT
 *
 * Each run starts INSTALLER with "/NB- /LOG=LOG_DIR\run-N.txt" (no box: a failure is exit status
 * 1603), then attacks it. hold: a handle with DELETE access (sharing read and delete) is opened
 * before the start, which the image loader accepts and which makes the loader's own open meet a
 * sharing violation and retry; the installer is renamed to ASIDE through that handle right after
 * the start, and DECOY copied to its path. race: no handle; the installer is renamed by name in a
 * loop from the start until that succeeds or the run ends. After each run the path gets the
 * genuine file back. REPORT gets run-N=EXIT_CODE SWAPPED (1 when the decoy stood at the path)
 * per run, and done=1. The test then reads the logs: no setup program may be the decoy's.
 *
 *   swapper folder FOLDER ASIDE DECOY NAME STARTED GO REPORT
 *
 * The folder rename, once the loader holds its file: waits (25 s at most) until the file STARTED
 * exists (the setup program has been started), moves FOLDER to ASIDE, makes FOLDER again with
 * DECOY copied into it as NAME, and makes the file GO; REPORT gets moved=, planted= (1 or 0). */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

static BOOL RenameThroughHandle(HANDLE file, const wchar_t* to) {
  const size_t length = wcslen(to);
  const size_t size = sizeof(FILE_RENAME_INFO) + (length + 1) * sizeof(wchar_t);
  FILE_RENAME_INFO* info = (FILE_RENAME_INFO*)calloc(1, size);
  BOOL ok;
  if (info == NULL) return FALSE;
  info->ReplaceIfExists = FALSE;
  info->FileNameLength = (DWORD)(length * sizeof(wchar_t));
  memcpy(info->FileName, to, (length + 1) * sizeof(wchar_t));
  ok = SetFileInformationByHandle(file, FileRenameInfo, info, (DWORD)size);
  free(info);
  return ok;
}

static int FolderRename(wchar_t** argv) {
  static wchar_t planted[4096];
  const DWORD start = GetTickCount();
  BOOL moved = FALSE, copied = FALSE;
  HANDLE go;
  FILE* out = _wfopen(argv[8], L"w");
  if (out == NULL) return 3;
  while (GetFileAttributesW(argv[6]) == INVALID_FILE_ATTRIBUTES && GetTickCount() - start < 25000) Sleep(5);
  moved = MoveFileExW(argv[2], argv[3], 0);
  fprintf(out, "moved=%d %lu\n", moved ? 1 : 0, moved ? 0 : GetLastError());
  if (moved && CreateDirectoryW(argv[2], NULL)) {
    _snwprintf(planted, sizeof planted / sizeof planted[0], L"%ls\\%ls", argv[2], argv[5]);
    copied = CopyFileW(argv[4], planted, TRUE);
  }
  fprintf(out, "planted=%d\n", copied ? 1 : 0);
  go = CreateFileW(argv[7], GENERIC_WRITE, 0, NULL, CREATE_NEW, 0, NULL);
  if (go != INVALID_HANDLE_VALUE) CloseHandle(go);
  fclose(out);
  return 0;
}

int wmain(int argc, wchar_t** argv) {
  const wchar_t *mode, *installer, *decoy, *aside, *logDir;
  int runs, run;
  FILE* out;
  if (argc < 8) return 2;
  if (wcscmp(argv[1], L"folder") == 0) return argc < 9 ? 2 : FolderRename(argv);
  mode = argv[1];
  installer = argv[2];
  decoy = argv[3];
  aside = argv[4];
  runs = _wtoi(argv[5]);
  logDir = argv[6];
  out = _wfopen(argv[7], L"w");
  if (out == NULL) return 3;
  for (run = 1; run <= runs; ++run) {
    static wchar_t line[4096];
    STARTUPINFOW startup;
    PROCESS_INFORMATION process;
    HANDLE held = INVALID_HANDLE_VALUE;
    BOOL renamed = FALSE, swapped = FALSE;
    DWORD code = 0;
    _snwprintf(line, sizeof line / sizeof line[0], L"\"%ls\" /NB- /LOG=%ls\\run-%d.txt", installer, logDir,
               run);
    if (wcscmp(mode, L"hold") == 0) {
      held =
          CreateFileW(installer, DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL, OPEN_EXISTING, 0, NULL);
      if (held == INVALID_HANDLE_VALUE) {
        fprintf(out, "run-%d=no-handle %lu\n", run, GetLastError());
        continue;
      }
    }
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    if (!CreateProcessW(installer, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
      fprintf(out, "run-%d=no-start %lu\n", run, GetLastError());
      if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
      continue;
    }
    if (held != INVALID_HANDLE_VALUE) {
      renamed = RenameThroughHandle(held, aside);
      CloseHandle(held);
    } else {
      while (!renamed && WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT)
        renamed = MoveFileExW(installer, aside, 0);
    }
    if (renamed) swapped = CopyFileW(decoy, installer, TRUE);
    WaitForSingleObject(process.hProcess, 60000);
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    fprintf(out, "run-%d=%lu %d\n", run, code, swapped ? 1 : 0);
    fflush(out);
    if (renamed) {
      DeleteFileW(installer);
      MoveFileExW(aside, installer, 0);
    }
  }
  fprintf(out, "done=1\n");
  fclose(out);
  return 0;
}
