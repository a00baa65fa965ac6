/* The uninstaller: the setup program's copy in the target folder, started with /UNINSTALL. It
 * removes exactly what its list names, the shortcut and the uninstall entry, and leaves no copy of
 * itself. A running program cannot delete its own file, so the installed copy asks, then starts a
 * copy of itself that does the work, from a folder of its own in the temp folder that only the
 * user (or, elevated, only the administrators) can reach: that copy's file is opened with
 * delete-on-close and the handle handed to it, so it goes when the copy ends; the copy reports the
 * status back through a pipe, waits for the installed uninstaller to end, and deletes it, the
 * folder and its own folder last. Every name below the target is reached from the target's handle
 * (safe_path.h): a link on the way is refused and what lies behind it stays. */
#include "setup.h"

#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "safe_path.h"
#include "security.h"

/* The temporary copy's part: everything but the installed uninstaller's own file and the folder. */
static int RemoveInstallation(const SetupParameters* p) {
  wchar_t* target = _wcsdup(p->target);
  size_t n = target != NULL ? wcslen(target) : 0;
  while (n > 3 && target[n - 1] == L'\\') target[--n] = L'\0';
  wchar_t* longTarget = target != NULL ? LongForm(target) : NULL;
  InstalledList list;
  WalkRoot root;
  if (longTarget == NULL || !ReadList(longTarget, &list)) {
    Log("error: no installation in this folder");
    free(target);
    free(longTarget);
    return SETUP_EXIT_FAILED;
  }
  if (OpenWalkRoot(longTarget, &root) != WALK_OK) {
    LogWide("error: the folder is a link or cannot be held: ", target);
    FreeList(&list);
    free(target);
    free(longTarget);
    return SETUP_EXIT_FAILED;
  }
  int restart = 0;
  const int ok = RemoveListed(&root, target, &list, 0, NULL, &restart);
  CloseWalkRoot(&root);
  FreeList(&list);
  free(target);
  free(longTarget);
  Log("uninstall %s", ok ? "done" : "incomplete");
  return !ok ? SETUP_EXIT_FAILED : restart ? SETUP_EXIT_RESTART : SETUP_EXIT_OK;
}

static wchar_t* FolderOfModule(void) {
  wchar_t self[32768];
  const DWORD length = GetModuleFileNameW(NULL, self, sizeof self / sizeof self[0]);
  if (length == 0 || length >= sizeof self / sizeof self[0]) return NULL;
  wchar_t* last = wcsrchr(self, L'\\');
  if (last == NULL) return NULL;
  *last = L'\0';
  return _wcsdup(self);
}

/* The copy's file moves out of its private folder into the temp folder as soon as it runs: the
 * file is deleted only once the process has ended (its handle is delete-on-close, and nobody else
 * can open it for writing or deleting), and the private folder can go now, while someone is left
 * to remove it. */
static void LeavePrivateFolder(const SetupParameters* p) {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  wchar_t* own = FolderOfModule();
  if (p->self == 0 || own == NULL || length == 0 || length > MAX_PATH) {
    free(own);
    return;
  }
  HANDLE folder =
      CreateFileW(temp, FILE_ADD_FILE | FILE_TRAVERSE | SYNCHRONIZE, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
  if (folder != INVALID_HANDLE_VALUE && MoveOpenFileInto((HANDLE)p->self, folder) == WALK_OK &&
      !RemoveDirectoryW(own))
    Log("cannot remove the working copy's folder (error %lu)", (unsigned long)GetLastError());
  if (folder != INVALID_HANDLE_VALUE) CloseHandle(folder);
  free(own);
}

static int RunCopy(const SetupParameters* p) {
  LeavePrivateFolder(p);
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
  WalkRoot root;
  if (longTarget != NULL && status != SETUP_EXIT_FAILED && OpenWalkRoot(longTarget, &root) == WALK_OK) {
    /* The ended process's file may stay locked for a moment while the system lets go of it. */
    int tries = 0;
    WalkResult result;
    while ((result = RemoveBelow(&root, SETUP_UNINSTALLER_NAME, 0)) == WALK_FAILED && ++tries < 100)
      Sleep(50);
    if (result != WALK_OK && result != WALK_ABSENT)
      Log("cannot remove the uninstaller (error %lu)", (unsigned long)GetLastError());
    CloseWalkRoot(&root);
    if (RemoveFolder(longTarget) == WALK_FAILED && status == SETUP_EXIT_RESTART)
      LeaveFolderForRestart(longTarget, NULL);
  }
  free(longTarget);
  return status;
}

static void Box(const InstalledList* list, const wchar_t* text, UINT type, int* answer) {
  wchar_t* caption = SetupText(NULL, TEXT_CAPTION, list->product, NULL, NULL);
  const int a = MessageBoxW(NULL, text, caption != NULL ? caption : L"Setup", type);
  if (answer != NULL) *answer = a;
  free(caption);
}

/* A folder of its own in the temp folder, with the access list the stub gives its own: nobody
 * else can put a DLL beside the copy or swap the copy before it starts. Long form; null when it
 * cannot be made. */
static wchar_t* MakePrivateFolder(int elevated) {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  FolderSecurity security;
  if (length == 0 || length > MAX_PATH || !BuildPrivateSecurity(&security, elevated)) return NULL;
  if (temp[length - 1] == L'\\') temp[length - 1] = L'\0';
  for (unsigned tries = 0; tries < 100; ++tries) {
    wchar_t name[MAX_PATH + 64];
    swprintf(name, sizeof name / sizeof name[0], L"%ls\\wexo-uninstall-%lu-%lx", temp,
             (unsigned long)GetCurrentProcessId(), (unsigned long)(GetTickCount() + tries * 7919u));
    wchar_t* folder = LongForm(name);
    /* A name somebody made first, folder or link, fails here and the next is tried. */
    if (folder != NULL && CreateDirectoryW(folder, &security.attributes)) {
      WalkRoot root;
      if (OpenWalkRoot(folder, &root) == WALK_OK) {
        CloseWalkRoot(&root);
        return folder;
      }
      RemoveDirectoryW(folder);
    }
    free(folder);
  }
  return NULL;
}

/* Writes this program's bytes to folder\wexo-uninstall.exe and opens it again for the copy to
 * inherit: read and delete access, delete-on-close, shared for reading only, so that nobody can
 * rename, replace or change it before or while it runs. The handle is checked to be the file just
 * written, in that folder. INVALID_HANDLE_VALUE when anything fails (nothing is left then). */
static HANDLE WriteCopy(const wchar_t* folder, wchar_t** copy) {
  wchar_t self[32768];
  const DWORD length = GetModuleFileNameW(NULL, self, sizeof self / sizeof self[0]);
  *copy = JoinPath(folder, SETUP_UNINSTALLER_NAME);
  if (length == 0 || length >= sizeof self / sizeof self[0] || *copy == NULL) return INVALID_HANDLE_VALUE;
  HANDLE from =
      CreateFileW(self, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, NULL);
  HANDLE to = CreateFileW(*copy, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
  int ok = from != INVALID_HANDLE_VALUE && to != INVALID_HANDLE_VALUE;
  static unsigned char buffer[64 * 1024];
  for (DWORD got = 1; ok && got > 0;) {
    DWORD written = 0;
    ok = ReadFile(from, buffer, sizeof buffer, &got, NULL) &&
         (got == 0 || (WriteFile(to, buffer, got, &written, NULL) && written == got));
  }
  BY_HANDLE_FILE_INFORMATION made, opened;
  ok = ok && GetFileInformationByHandle(to, &made);
  if (from != INVALID_HANDLE_VALUE) CloseHandle(from);
  if (to != INVALID_HANDLE_VALUE) CloseHandle(to);
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
  HANDLE doomed = CreateFileW(*copy, GENERIC_READ | DELETE, FILE_SHARE_READ, &inherit, OPEN_EXISTING,
                              FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
  if (doomed != INVALID_HANDLE_VALUE &&
      !(ok && IsPlainAt(doomed, 0, NULL) && IsNamedAs(doomed, *copy, 0) &&
        GetFileInformationByHandle(doomed, &opened) &&
        opened.dwVolumeSerialNumber == made.dwVolumeSerialNumber &&
        opened.nFileIndexHigh == made.nFileIndexHigh && opened.nFileIndexLow == made.nFileIndexLow)) {
    CloseHandle(doomed);
    doomed = INVALID_HANDLE_VALUE;
  }
  if (doomed == INVALID_HANDLE_VALUE && to != INVALID_HANDLE_VALUE) DeleteFileW(*copy);
  return doomed;
}

/* An all-users installation is removed elevated: started without it, the uninstaller starts
 * itself again through the elevation prompt (or, unattended, refuses). */
static int RunElevated(const SetupParameters* p) {
  wchar_t self[32768];
  const DWORD length = GetModuleFileNameW(NULL, self, sizeof self / sizeof self[0]);
  if (p->unattended || p->elevated_once || length == 0 || length >= sizeof self / sizeof self[0]) {
    Log("error: the installation is for all users: removing it needs administrator rights; start the "
        "uninstaller as administrator");
    return SETUP_EXIT_FAILED;
  }
  const size_t room = (p->log != NULL ? wcslen(p->log) : 0) + 64;
  wchar_t* parameters = (wchar_t*)malloc(room * sizeof *parameters);
  if (parameters == NULL) return SETUP_EXIT_FAILED;
  swprintf(parameters, room, L"/UNINSTALL /ELEVATED%ls%ls%ls", p->log != NULL ? L" \"/LOG=" : L"",
           p->log != NULL ? p->log : L"", p->log != NULL ? L"\"" : L"");
  SHELLEXECUTEINFOW run;
  memset(&run, 0, sizeof run);
  run.cbSize = sizeof run;
  run.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
  run.lpVerb = L"runas";
  run.lpFile = self;
  run.lpParameters = parameters;
  run.nShow = SW_SHOWNORMAL;
  Log("asking for administrator rights");
  CloseLog(); /* the elevated one writes it */
  int status = SETUP_EXIT_CANCELLED;
  if (ShellExecuteExW(&run) && run.hProcess != NULL) {
    DWORD code = SETUP_EXIT_FAILED;
    WaitForSingleObject(run.hProcess, INFINITE);
    if (GetExitCodeProcess(run.hProcess, &code)) status = (int)code;
    CloseHandle(run.hProcess);
  }
  free(parameters);
  return status;
}

/* The installed uninstaller: asks, starts its temporary copy, and ends with the copy's status. */
static int RunInstalled(const SetupParameters* p) {
  wchar_t* folder = FolderOfModule();
  wchar_t* longFolder = folder != NULL ? LongForm(folder) : NULL;
  InstalledList list;
  if (longFolder == NULL || !ReadList(longFolder, &list)) {
    Log("error: no installation beside the uninstaller");
    if (!p->unattended) {
      InstalledList none = {0};
      wchar_t* text = SetupText(NULL, TEXT_NO_INSTALLATION, NULL, NULL, NULL);
      Box(&none, text != NULL ? text : L"", MB_OK | MB_ICONERROR, NULL);
      free(text);
    }
    free(folder);
    free(longFolder);
    return SETUP_EXIT_FAILED;
  }
  const int elevated = IsElevated();
  if (list.elevated && !elevated) {
    FreeList(&list);
    free(folder);
    free(longFolder);
    return RunElevated(p);
  }
  if (!p->unattended) {
    int answer = IDNO;
    wchar_t* ask =
        list.ask != NULL ? _wcsdup(list.ask) : SetupText(NULL, TEXT_UNINSTALL_ASK, list.product, NULL, NULL);
    Box(&list, ask != NULL ? ask : L"Remove?", MB_YESNO | MB_ICONQUESTION, &answer);
    free(ask);
    if (answer != IDYES) {
      Log("cancelled");
      FreeList(&list);
      free(folder);
      free(longFolder);
      return SETUP_EXIT_CANCELLED;
    }
  }

  int status = SETUP_EXIT_FAILED;
  wchar_t* workFolder = MakePrivateFolder(elevated);
  wchar_t* copy = NULL;
  HANDLE doomed = workFolder != NULL ? WriteCopy(workFolder, &copy) : INVALID_HANDLE_VALUE;
  if (workFolder == NULL)
    Log("error: cannot make a private folder in the temp folder (error %lu)", (unsigned long)GetLastError());
  else if (doomed == INVALID_HANDLE_VALUE)
    Log("error: cannot write the uninstaller's working copy (error %lu)", (unsigned long)GetLastError());
  else
    LogWide("working copy: ", copy);
  if (doomed != INVALID_HANDLE_VALUE) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
    HANDLE me = NULL, readEnd = NULL, writeEnd = NULL;
    const int ready = CreatePipe(&readEnd, &writeEnd, &inherit, 0) &&
                      SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0) &&
                      DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &me,
                                      SYNCHRONIZE, TRUE, 0);
    const size_t room = wcslen(copy) + wcslen(folder) + (p->log != NULL ? wcslen(p->log) : 0) + 160;
    wchar_t* line = (wchar_t*)malloc(room * sizeof *line);
    STARTUPINFOW startup;
    PROCESS_INFORMATION process;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    if (ready && line != NULL) {
      swprintf(line, room,
               L"\"%ls\" /UNINSTALL /NB- \"/TARGET=%ls\" /PARENT=%llu /STATUS=%llu /SELF=%llu%ls%ls%ls", copy,
               folder, (unsigned long long)(uintptr_t)me, (unsigned long long)(uintptr_t)writeEnd,
               (unsigned long long)(uintptr_t)doomed, p->log != NULL ? L" \"/LOG=" : L"",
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
    CloseHandle(doomed);
    /* A copy that never started leaves its folder empty now. */
    if (status == SETUP_EXIT_FAILED) RemoveDirectoryW(workFolder);
  } else if (workFolder != NULL) {
    RemoveDirectoryW(workFolder);
  }
  free(copy);
  free(workFolder);
  if (!p->unattended) {
    if (status == SETUP_EXIT_FAILED) {
      wchar_t* text = SetupText(NULL, TEXT_NOT_ALL_REMOVED, NULL, NULL, NULL);
      Box(&list, text != NULL ? text : L"", MB_OK | MB_ICONERROR, NULL);
      free(text);
    } else {
      wchar_t* done = list.removed != NULL ? _wcsdup(list.removed)
                                           : SetupText(NULL, TEXT_UNINSTALLED, list.product, NULL, NULL);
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
