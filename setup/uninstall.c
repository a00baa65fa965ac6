/* The uninstaller: the setup program's copy in the target folder, started with /UNINSTALL. It
 * removes exactly what its list names, the shortcut and the uninstall entry, and leaves no copy of
 * itself. A running program cannot delete its own file, so the installed copy asks, then starts a
 * copy of itself in the temp folder that does the work: that copy's file is opened with
 * delete-on-close and the handle handed to it, so it goes when the copy ends; the copy reports the
 * status back through a pipe, waits for the installed uninstaller to end, and deletes it and the
 * folder last. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "setup.h"

static wchar_t* LongForm(const wchar_t* path) {
  const size_t n = wcslen(path) + 9;
  wchar_t* l = (wchar_t*)malloc(n * sizeof *l);
  if (l == NULL) return NULL;
  if (wcsncmp(path, L"\\\\?\\", 4) == 0) swprintf(l, n, L"%ls", path);
  else if (path[0] == L'\\' && path[1] == L'\\') swprintf(l, n, L"\\\\?\\UNC\\%ls", path + 2);
  else swprintf(l, n, L"\\\\?\\%ls", path);
  return l;
}

/* The log names what the restart removes, as the user would look for it (without \\?\). */
static void LogLeftForRestart(const char* what, const wchar_t* path) {
  LogWide(what, wcsncmp(path, L"\\\\?\\", 4) == 0 ? path + 4 : path);
}

/* Removes one installed file; one in use goes at the next restart. 0 when it could not. */
static int RemoveInstalled(const wchar_t* path, int* restart) {
  const DWORD a = GetFileAttributesW(path);
  if (a == INVALID_FILE_ATTRIBUTES) return 1;
  if (a & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) return 1; /* not what was installed */
  SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
  if (DeleteFileW(path)) return 1;
  if (MoveFileExW(path, NULL, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    LogLeftForRestart("left for the restart: ", path);
    *restart = 1;
    return 1;
  }
  LogWide("cannot remove ", path);
  return 0;
}

/* A folder that a file left for the restart keeps goes at the restart too, after its files (the
 * system works through its list in order); one that the user's files keep stays then as now, since
 * the system removes only an empty folder. */
static void RemoveFolder(const wchar_t* path, int restart) {
  if (RemoveDirectoryW(path) || !restart || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return;
  if (MoveFileExW(path, NULL, MOVEFILE_DELAY_UNTIL_REBOOT)) LogLeftForRestart("folder left for the restart: ", path);
}

/* The registry entry goes only when it still names this folder: a later installation elsewhere
 * keeps its own. */
static void RemoveEntry(const InstalledList* list, const wchar_t* target) {
  wchar_t* location = RegisteredLocation(list->elevated, list->app_id);
  if (location != NULL && _wcsicmp(location, target) == 0) {
    wchar_t* key = UninstallKey(list->app_id);
    if (key != NULL && RegDeleteKeyW(RegistryRoot(list->elevated), key) == ERROR_SUCCESS) Log("removed the uninstall entry");
    free(key);
  }
  free(location);
}

/* The temporary copy's part: everything but the installed uninstaller's own file and the folder. */
static int RemoveInstallation(const SetupParameters* p) {
  wchar_t* target = _wcsdup(p->target);
  size_t n = target != NULL ? wcslen(target) : 0;
  while (n > 3 && target[n - 1] == L'\\') target[--n] = L'\0';
  wchar_t* longTarget = target != NULL ? LongForm(target) : NULL;
  InstalledList list;
  if (longTarget == NULL || !ReadList(longTarget, &list)) {
    Log("error: no installation in this folder");
    free(target);
    free(longTarget);
    return SETUP_EXIT_FAILED;
  }
  int ok = 1, restart = 0;
  for (size_t i = 0; i < list.file_count; ++i) {
    if (_wcsicmp(list.files[i], SETUP_UNINSTALLER_NAME) == 0) continue;
    wchar_t* path = JoinPath(longTarget, list.files[i]);
    ok = path != NULL && RemoveInstalled(path, &restart) && ok;
    free(path);
  }
  /* Deepest first; a folder the user put files in stays, with them. */
  for (size_t i = list.folder_count; i-- > 0;) {
    wchar_t* path = JoinPath(longTarget, list.folders[i]);
    if (path != NULL) RemoveFolder(path, restart);
    free(path);
  }
  if (list.shortcut != NULL && list.shortcut[0] != L'\0') RemoveInstalled(list.shortcut, &restart);
  RemoveEntry(&list, target);
  wchar_t* listPath = JoinPath(longTarget, SETUP_LIST_NAME);
  if (ok && listPath != NULL) ok = RemoveInstalled(listPath, &restart);
  free(listPath);
  FreeList(&list);
  free(target);
  free(longTarget);
  Log("uninstall %s", ok ? "done" : "incomplete");
  return !ok ? SETUP_EXIT_FAILED : restart ? SETUP_EXIT_RESTART : SETUP_EXIT_OK;
}

static int RunCopy(const SetupParameters* p) {
  const int status = RemoveInstallation(p);
  HANDLE pipe = (HANDLE)p->status;
  if (pipe != NULL) {
    DWORD written;
    const uint32_t value = (uint32_t)status;
    WriteFile(pipe, &value, sizeof value, &written, NULL);
    CloseHandle(pipe);
  }
  if (p->parent != 0) WaitForSingleObject((HANDLE)p->parent, INFINITE);
  wchar_t* longTarget = LongForm(p->target);
  wchar_t* uninstaller = longTarget != NULL ? JoinPath(longTarget, SETUP_UNINSTALLER_NAME) : NULL;
  if (uninstaller != NULL && status != SETUP_EXIT_FAILED) {
    /* The ended process's file may stay locked for a moment while the system lets go of it. */
    int tries = 0;
    while (!DeleteFileW(uninstaller) && GetLastError() != ERROR_FILE_NOT_FOUND && ++tries < 100) Sleep(50);
    if (tries == 100) Log("cannot remove the uninstaller (error %lu)", (unsigned long)GetLastError());
    RemoveFolder(longTarget, status == SETUP_EXIT_RESTART);
  }
  free(uninstaller);
  free(longTarget);
  return status;
}

static void Box(const InstalledList* list, const wchar_t* text, UINT type, int* answer) {
  wchar_t* caption = SetupText(NULL, TEXT_CAPTION, list->product, NULL, NULL);
  const int a = MessageBoxW(NULL, text, caption != NULL ? caption : L"Setup", type);
  if (answer != NULL) *answer = a;
  free(caption);
}

/* The installed uninstaller: asks, starts its temporary copy, and ends with the copy's status. */
static int RunInstalled(const SetupParameters* p) {
  wchar_t self[32768];
  const DWORD length = GetModuleFileNameW(NULL, self, sizeof self / sizeof self[0]);
  if (length == 0 || length >= sizeof self / sizeof self[0]) return SETUP_EXIT_FAILED;
  wchar_t* folder = _wcsdup(self);
  wchar_t* last = folder != NULL ? wcsrchr(folder, L'\\') : NULL;
  if (last == NULL) return SETUP_EXIT_FAILED;
  *last = L'\0';
  wchar_t* longFolder = LongForm(folder);
  InstalledList list;
  if (longFolder == NULL || !ReadList(longFolder, &list)) {
    Log("error: no installation beside the uninstaller");
    if (!p->unattended) {
      InstalledList none = {0};
      Box(&none, L"This folder holds no installation to remove.", MB_OK | MB_ICONERROR, NULL);
    }
    return SETUP_EXIT_FAILED;
  }
  if (!p->unattended) {
    int answer = IDNO;
    wchar_t* ask = list.ask != NULL ? _wcsdup(list.ask) : SetupText(NULL, TEXT_UNINSTALL_ASK, list.product, NULL, NULL);
    Box(&list, ask != NULL ? ask : L"Remove?", MB_YESNO | MB_ICONQUESTION, &answer);
    free(ask);
    if (answer != IDYES) {
      Log("cancelled");
      FreeList(&list);
      return SETUP_EXIT_CANCELLED;
    }
  }

  wchar_t temp[MAX_PATH + 1];
  wchar_t* copy = NULL;
  HANDLE h = INVALID_HANDLE_VALUE;
  const DWORD tempLength = GetTempPathW(MAX_PATH + 1, temp);
  if (tempLength > 0 && tempLength <= MAX_PATH) {
    if (temp[tempLength - 1] == L'\\') temp[tempLength - 1] = L'\0';
    h = CreateTempIn(temp, &copy);
  }
  int status = SETUP_EXIT_FAILED;
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    HANDLE doomed = INVALID_HANDLE_VALUE, me = NULL, readEnd = NULL, writeEnd = NULL;
    if (CopyFileW(self, copy, FALSE)) {
      /* The copy inherits this handle; its file goes when the last handle, the copy's, closes. */
      doomed = CreateFileW(copy, GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, &inherit, OPEN_EXISTING,
                           FILE_FLAG_DELETE_ON_CLOSE, NULL);
    }
    if (doomed == INVALID_HANDLE_VALUE) DeleteFileW(copy);
    const int ready = doomed != INVALID_HANDLE_VALUE && CreatePipe(&readEnd, &writeEnd, &inherit, 0) &&
                      SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0) &&
                      DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &me, SYNCHRONIZE,
                                      TRUE, 0);
    const size_t room = wcslen(copy) + wcslen(folder) + (p->log != NULL ? wcslen(p->log) : 0) + 128;
    wchar_t* line = (wchar_t*)malloc(room * sizeof *line);
    STARTUPINFOW startup;
    PROCESS_INFORMATION process;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    if (ready && line != NULL) {
      swprintf(line, room, L"\"%ls\" /UNINSTALL /NB- \"/TARGET=%ls\" /PARENT=%llu /STATUS=%llu%ls%ls%ls", copy, folder,
               (unsigned long long)(uintptr_t)me, (unsigned long long)(uintptr_t)writeEnd, p->log != NULL ? L" \"/LOG=" : L"",
               p->log != NULL ? p->log : L"", p->log != NULL ? L"\"" : L"");
      CloseLog(); /* the copy appends to it */
      if (CreateProcessW(copy, line, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
        CloseHandle(process.hThread);
        CloseHandle(writeEnd);
        writeEnd = NULL;
        uint32_t value = 0;
        DWORD got = 0;
        if (ReadFile(readEnd, &value, sizeof value, &got, NULL) && got == sizeof value) status = (int)value;
        CloseHandle(process.hProcess);
      }
    }
    free(line);
    if (writeEnd != NULL) CloseHandle(writeEnd);
    if (readEnd != NULL) CloseHandle(readEnd);
    if (me != NULL) CloseHandle(me);
    if (doomed != INVALID_HANDLE_VALUE) CloseHandle(doomed);
  }
  free(copy);
  if (!p->unattended) {
    if (status == SETUP_EXIT_FAILED) {
      Box(&list, L"Some files could not be removed.", MB_OK | MB_ICONERROR, NULL);
    } else {
      wchar_t* done = list.removed != NULL ? _wcsdup(list.removed) : SetupText(NULL, TEXT_UNINSTALLED, list.product, NULL, NULL);
      Box(&list, done != NULL ? done : L"Done.", MB_OK | MB_ICONINFORMATION, NULL);
      free(done);
    }
  }
  FreeList(&list);
  free(folder);
  free(longFolder);
  return status;
}

int RunUninstaller(const SetupParameters* p) { return p->target != NULL ? RunCopy(p) : RunInstalled(p); }
