/* Repair from Apps: the entry's Modify runs the installed uninstaller with /REPAIR, which starts the
 * installer the installation came from again, into its folder; running the installer again checks
 * every file and writes each one back. The installer is started only while it is the very file the
 * installation came from: its SHA-256, taken while the install held it, stands in the entry, and
 * the file is held from the check until its process exists, shared for reading only, so that
 * nobody writes, renames or replaces it in between (the started loader then checks what it reads
 * against the record in its own image). A file planted at its path (it usually lies in a folder
 * the user, or a program of the user, can write) is never started. The uninstaller ends as soon as
 * the installer runs, since the repair writes the uninstaller's own file again. */
#include "setup.h"

#include <shellapi.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wexo_sha256.h"

/* The SHA-256 of the file h (read from its start) as 64 lowercase hex digits; 0 when it cannot be
 * read. */
static int DigestOfHandle(HANDLE h, char hex[65]) {
  static const char kHex[] = "0123456789abcdef";
  unsigned char* buffer = (unsigned char*)malloc(1u << 20);
  wexo_sha256 hash;
  unsigned char digest[WEXO_SHA256_SIZE];
  DWORD got = 0;
  int ok = buffer != NULL && SetFilePointer(h, 0, NULL, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
  wexo_sha256_init(&hash);
  while (ok && (ok = ReadFile(h, buffer, 1u << 20, &got, NULL)) && got > 0)
    wexo_sha256_update(&hash, buffer, got);
  free(buffer);
  if (!ok || !wexo_sha256_final(&hash, digest)) return 0;
  for (int i = 0; i < WEXO_SHA256_SIZE; ++i) {
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 15];
  }
  hex[64] = '\0';
  return 1;
}

/* The installer at path, opened so that nobody can write, rename or delete it while it is held. */
static HANDLE HoldInstaller(const wchar_t* path) {
  return CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
}

static DWORD WINAPI DigestThread(LPVOID data) {
  Setup* setup = (Setup*)data;
  wchar_t* path = WideOf(setup->installer_path);
  /* The library holds the installer it verified shared for reading only, so the file at its path
   * is that one for the whole run. */
  HANDLE h = path != NULL ? HoldInstaller(path) : INVALID_HANDLE_VALUE;
  if (h != INVALID_HANDLE_VALUE) {
    if (!DigestOfHandle(h, setup->installer_sha256)) setup->installer_sha256[0] = '\0';
    CloseHandle(h);
  }
  free(path);
  return 0;
}

HANDLE StartInstallerDigest(Setup* setup) {
  setup->installer_sha256[0] = '\0';
  if (setup->installer_path == NULL || setup->installer_path[0] == '\0') return NULL;
  return CreateThread(NULL, 0, DigestThread, setup, 0, NULL);
}

void FinishInstallerDigest(HANDLE thread) {
  if (thread == NULL) return;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

static void RepairBox(const InstalledList* list, const wchar_t* installer) {
  char* where = installer != NULL ? Utf8Of(installer) : NULL;
  wchar_t* text = SetupText(NULL, TEXT_REPAIR_GONE, list->product, where != NULL ? where : "?", NULL);
  wchar_t* caption = SetupText(NULL, TEXT_CAPTION, list->product, NULL, NULL);
  MessageBoxW(NULL, text != NULL ? text : L"", caption != NULL ? caption : L"Setup", MB_OK | MB_ICONERROR);
  free(text);
  free(caption);
  free(where);
}

int RunRepair(const SetupParameters* p) {
  wchar_t self[32768];
  const DWORD length = GetModuleFileNameW(NULL, self, sizeof self / sizeof self[0]);
  wchar_t* last = length > 0 && length < sizeof self / sizeof self[0] ? wcsrchr(self, L'\\') : NULL;
  if (last == NULL) return SETUP_EXIT_FAILED;
  *last = L'\0';
  wchar_t* longFolder = LongForm(self);
  InstalledList list;
  if (longFolder == NULL || !ReadList(longFolder, &list)) {
    free(longFolder);
    Log("error: no installation beside the uninstaller");
    return SETUP_EXIT_FAILED;
  }
  free(longFolder);
  /* The entry of the list's scope names this folder; what it says of the installer is what the
   * install wrote there, where only the scope's owner can write. */
  wchar_t* location = RegisteredValueOf(list.elevated, list.app_id, L"InstallLocation");
  wchar_t* installer =
      SameFolder(location, self) ? RegisteredValueOf(list.elevated, list.app_id, L"WexoInstaller") : NULL;
  wchar_t* recorded =
      installer != NULL ? RegisteredValueOf(list.elevated, list.app_id, L"WexoInstallerSha256") : NULL;
  HANDLE held = installer != NULL && recorded != NULL ? HoldInstaller(installer) : INVALID_HANDLE_VALUE;
  char digest[65] = "";
  char* expected = recorded != NULL ? Utf8Of(recorded) : NULL;
  const int same = held != INVALID_HANDLE_VALUE && expected != NULL && DigestOfHandle(held, digest) &&
                   _stricmp(digest, expected) == 0;
  int status = SETUP_EXIT_FAILED;
  if (!same) {
    LogWide("error: the installer to repair with is gone, or is not the file the installation came from: ",
            installer != NULL ? installer : L"(none registered)");
    if (!p->unattended) RepairBox(&list, installer);
  } else {
    const size_t room = wcslen(self) + (p->log != NULL ? wcslen(p->log) : 0) + 48;
    wchar_t* parameters = (wchar_t*)malloc(room * sizeof *parameters);
    if (parameters != NULL) {
      swprintf(parameters, room, L"\"/DIR=%ls\"%ls%ls%ls%ls", self, p->unattended ? L" /NB-" : L"",
               p->log != NULL ? L" \"/LOG=" : L"", p->log != NULL ? p->log : L"",
               p->log != NULL ? L"\"" : L"");
      SHELLEXECUTEINFOW run;
      memset(&run, 0, sizeof run);
      run.cbSize = sizeof run;
      run.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
      run.lpFile = installer;
      run.lpParameters = parameters;
      run.nShow = SW_SHOWNORMAL;
      LogWide("repairing with the installer ", installer);
      /* Its log is the installer's to write now. */
      CloseLog();
      if (ShellExecuteExW(&run) && run.hProcess != NULL) {
        status = SETUP_EXIT_OK;
        CloseHandle(run.hProcess);
      }
      free(parameters);
    }
  }
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  free(expected);
  free(recorded);
  free(installer);
  free(location);
  FreeList(&list);
  return status;
}
