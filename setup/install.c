/* Installing the folder: every name checked again, every file written under a temporary name
 * beside its place, its SHA-256 checked by the reader, then renamed into place; several files at
 * once when the machine has the cores. Each change goes into a journal so that a failure or a
 * cancel puts the target back exactly as it was. */
#include "setup.h"

#include <shlobj.h>

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "safe_path.h"
#include "security.h"

#define COPY_BUFFER (256u * 1024u)
/* Decoding is most of the work, a run a thread: as many threads as cores, up to 16, within the
 * memory the runs' decoders may take (READING_BYTES_MAX). */
#define MAX_WORKERS 16

int IsElevated(void) {
  HANDLE token;
  TOKEN_ELEVATION elevation = {0};
  DWORD length = 0;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return 0;
  if (!GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &length))
    elevation.TokenIsElevated = 0;
  CloseHandle(token);
  return elevation.TokenIsElevated != 0;
}

void Fail(Setup* setup, const char* format, ...) {
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  Log("error: %s", text);
  EnterCriticalSection(&setup->lock);
  if (!setup->failed) {
    snprintf(setup->error, sizeof setup->error, "%s", text);
    InterlockedExchange(&setup->failed, 1);
  }
  LeaveCriticalSection(&setup->lock);
}

int HasFailed(Setup* setup) { return InterlockedCompareExchange(&setup->failed, 0, 0) != 0; }

int AskConsent(Setup* setup, unsigned flag, const char* sw, const char* text) {
  if (setup->allow & flag) {
    Log("%s: allowed by %s", text, sw);
    return 1;
  }
  if (setup->consent == NULL) {
    Fail(setup, "%s (%s allows it)", text, sw);
    return 0;
  }
  Log("asked: %s", text);
  const int yes = setup->consent(setup, text);
  Log("answer: %s", yes ? "yes" : "no");
  return yes;
}

/* A Windows error as one line of text, in UTF-8. */
static void ErrorText(DWORD code, char* out, size_t size) {
  wchar_t text[256];
  if (FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, code, 0, text, 256,
                     NULL) == 0) {
    snprintf(out, size, "error %lu", (unsigned long)code);
    return;
  }
  for (wchar_t* p = text; *p != L'\0'; ++p)
    if (*p == L'\r' || *p == L'\n') *p = L' ';
  char* utf8 = Utf8Of(text);
  snprintf(out, size, "%s(error %lu)", utf8 != NULL ? utf8 : "", (unsigned long)code);
  free(utf8);
}

static void FailPath(Setup* setup, const char* what, const wchar_t* path, DWORD code) {
  char reason[300];
  /* Paths are shown without the long-path prefix a user never typed. */
  char* name = Utf8Of(wexo_plain_path_w(path));
  ErrorText(code, reason, sizeof reason);
  const char* shown = name == NULL ? "?" : name;
  Fail(setup, "%s %s: %s", what, shown, reason);
  free(name);
}

/* --- paths ----------------------------------------------------------------------------------- */

wchar_t* LongForm(const wchar_t* path) { return wexo_long_path_w(path, ""); }

wchar_t* JoinPath(const wchar_t* base, const wchar_t* relative) {
  const size_t a = wcslen(base), b = wcslen(relative);
  wchar_t* path = (wchar_t*)malloc((a + b + 2) * sizeof *path);
  if (path == NULL) return NULL;
  memcpy(path, base, a * sizeof *path);
  path[a] = L'\\';
  memcpy(path + a + 1, relative, (b + 1) * sizeof *path);
  return path;
}

/* The manifest's own path rule (format/wexo_names.h), so that the setup program refuses exactly
 * the names the reader and the tool refuse, also in a list a user could have edited. */
int IsSafeRelativePath(const wchar_t* path) {
  char* utf8 = path != NULL ? Utf8Of(path) : NULL;
  size_t at = 0;
  const int safe = utf8 != NULL && wexo_path_fault(utf8, strlen(utf8), &at) == NULL;
  free(utf8);
  return safe;
}

static int IsAbsolute(const wchar_t* p) {
  const int drive = ((p[0] >= L'A' && p[0] <= L'Z') || (p[0] >= L'a' && p[0] <= L'z')) && p[1] == L':' &&
                    (p[2] == L'\\' || p[2] == L'/');
  const int unc = (p[0] == L'\\' || p[0] == L'/') && (p[1] == L'\\' || p[1] == L'/') && p[2] != L'\0' &&
                  p[2] != L'?' && p[2] != L'.';
  return drive || unc;
}

int SetTarget(Setup* setup, const wchar_t* folder) {
  if (folder == NULL || !IsAbsolute(folder)) {
    char* shown = Utf8Of(folder != NULL ? folder : L"");
    wchar_t* text = SetupText(setup->installer, TEXT_RELATIVE_DIR, setup->product->folder_name, shown, NULL);
    char* utf8 = text != NULL ? Utf8Of(text) : NULL;
    Fail(setup, "%s", utf8 != NULL ? utf8 : "the folder must be a full path");
    free(utf8);
    free(text);
    free(shown);
    return 0;
  }
  const DWORD length = GetFullPathNameW(folder, 0, NULL, NULL);
  wchar_t* full = (wchar_t*)malloc(((size_t)length + 1) * sizeof *full);
  if (full == NULL || GetFullPathNameW(folder, length + 1, full, NULL) == 0) {
    free(full);
    Fail(setup, "the folder cannot be used");
    return 0;
  }
  size_t n = wcslen(full);
  while (n > 3 && full[n - 1] == L'\\') full[--n] = L'\0';
  const int unc = full[0] == L'\\' && full[1] == L'\\';
  /* A drive's root holds other programs' folders: it is nobody's installation folder. */
  if (!unc && n <= 3) {
    free(full);
    Fail(setup, "the folder cannot be a drive's root");
    return 0;
  }
  /* The long form lifts the 260-character limit for every name made below the folder. */
  wchar_t* longForm = wexo_long_path_w(full, "");
  if (longForm == NULL) {
    free(full);
    Fail(setup, "the folder cannot be used");
    return 0;
  }
  free(setup->target);
  free(setup->long_target);
  setup->target = full;
  setup->long_target = longForm;
  return 1;
}

/* --- the journal ------------------------------------------------------------------------------ */

int ReserveAction(Setup* setup, const wchar_t* path, const wchar_t* backup, ReservedAction* slot) {
  slot->path = _wcsdup(path);
  slot->backup = backup != NULL ? _wcsdup(backup) : NULL;
  EnterCriticalSection(&setup->lock);
  int ok = slot->path != NULL && (backup == NULL || slot->backup != NULL);
  if (ok && setup->action_count + setup->action_reserved == setup->action_room) {
    const size_t room = setup->action_room * 2 + 64;
    Action* grown = (Action*)realloc(setup->actions, room * sizeof *grown);
    if (grown == NULL)
      ok = 0;
    else {
      setup->actions = grown;
      setup->action_room = room;
    }
  }
  if (ok) ++setup->action_reserved;
  LeaveCriticalSection(&setup->lock);
  if (!ok) {
    free(slot->path);
    free(slot->backup);
    slot->path = slot->backup = NULL;
    Fail(setup, "out of memory");
  }
  return ok;
}

void EnterAction(Setup* setup, ActionKind kind, ReservedAction* slot) {
  EnterCriticalSection(&setup->lock);
  Action* a = &setup->actions[setup->action_count++];
  --setup->action_reserved;
  a->kind = kind;
  a->path = slot->path;
  a->backup = slot->backup;
  LeaveCriticalSection(&setup->lock);
  slot->path = slot->backup = NULL;
}

void DropAction(Setup* setup, ReservedAction* slot) {
  EnterCriticalSection(&setup->lock);
  --setup->action_reserved;
  LeaveCriticalSection(&setup->lock);
  free(slot->path);
  free(slot->backup);
  slot->path = slot->backup = NULL;
}

int RecordAction(Setup* setup, ActionKind kind, const wchar_t* path, const wchar_t* backup) {
  ReservedAction slot;
  if (!ReserveAction(setup, path, backup, &slot)) return 0;
  EnterAction(setup, kind, &slot);
  return 1;
}

static void ReleasePins(Setup* setup) {
  for (size_t i = 0; i < setup->pin_count; ++i) CloseHandle(setup->pins[i]);
  setup->pin_count = 0;
}

static void ForgetJournal(Setup* setup) {
  for (size_t i = 0; i < setup->action_count; ++i) {
    free(setup->actions[i].path);
    free(setup->actions[i].backup);
  }
  setup->action_count = 0;
}

static void RemoveFile(const wchar_t* path) {
  SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(path);
}

void RollBack(Setup* setup) {
  for (size_t i = setup->action_count; i-- > 0;) {
    const Action* a = &setup->actions[i];
    switch (a->kind) {
      case ACTION_FOLDER_CREATED:
        /* The folders stay held while files are put back by name, so that none of them can be a
         * link by then; their handles would keep the folders this run made from going. */
        ReleasePins(setup);
        if (!RemoveDirectoryW(a->path)) LogWide("rollback: cannot remove the folder ", a->path);
        break;
      case ACTION_FILE_CREATED:
        RemoveFile(a->path);
        break;
      case ACTION_FILE_REPLACED:
        RemoveFile(a->path);
        if (!MoveFileExW(a->backup, a->path, 0)) LogWide("rollback: cannot restore ", a->path);
        break;
      case ACTION_FILE_REMOVED:
        if (!MoveFileExW(a->backup, a->path, 0)) LogWide("rollback: cannot restore ", a->path);
        break;
    }
  }
  ReleasePins(setup);
  ForgetJournal(setup);
  Log("rolled back");
}

void CommitInstall(Setup* setup) {
  /* The backups go by name while their folders are still held. */
  for (size_t i = 0; i < setup->action_count; ++i) {
    const Action* a = &setup->actions[i];
    if (a->backup == NULL) continue;
    SetFileAttributesW(a->backup, FILE_ATTRIBUTE_NORMAL);
    if (DeleteFileW(a->backup)) continue;
    /* A replaced program that is still running: its old file goes at the next start of Windows. */
    if (MoveFileExW(a->backup, NULL, MOVEFILE_DELAY_UNTIL_REBOOT)) {
      setup->restart_needed = 1;
      LogWide("removed at the next restart: ", a->backup);
    } else {
      LogWide("cannot remove ", a->backup);
    }
  }
  ReleasePins(setup);
  ForgetJournal(setup);
}

/* --- folders ------------------------------------------------------------------------------------ */

/* Case-insensitive set of relative paths: the folders already made and held, and the new
 * version's names when the older version's files are weighed. */
typedef struct PathSet {
  wchar_t** slots;
  size_t room, count;
} PathSet;

/* The path folded by the manifest's one case folding (format/wexo_case_fold.h), code point by code
 * point, so that the names this set holds as one are those the reader refuses as twins. */
static wchar_t* Folded(const wchar_t* path) {
  const size_t n = wcslen(path);
  wchar_t* folded = (wchar_t*)malloc((2 * n + 1) * sizeof *folded);
  size_t out = 0;
  if (folded == NULL) return NULL;
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = (uint16_t)path[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && (uint16_t)path[i + 1] >= 0xDC00 &&
        (uint16_t)path[i + 1] <= 0xDFFF)
      c = 0x10000 + ((c - 0xD800) << 10) + ((uint16_t)path[++i] - 0xDC00);
    c = wexo_case_fold(c);
    if (c >= 0x10000) {
      folded[out++] = (wchar_t)(0xD800 + ((c - 0x10000) >> 10));
      folded[out++] = (wchar_t)(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      folded[out++] = (wchar_t)c;
    }
  }
  folded[out] = L'\0';
  return folded;
}

static size_t HashOf(const wchar_t* s) {
  uint64_t h = 1469598103934665603ull;
  for (; *s != L'\0'; ++s) h = (h ^ (uint16_t)*s) * 1099511628211ull;
  return (size_t)h;
}

/* 1 when added, 0 when already there, -1 when out of memory. */
static int SetAdd(PathSet* set, const wchar_t* path) {
  if (set->count * 2 + 2 > set->room) {
    const size_t room = set->room * 2 + 64;
    wchar_t** slots = (wchar_t**)calloc(room, sizeof *slots);
    if (slots == NULL) return -1;
    for (size_t i = 0; i < set->room; ++i) {
      if (set->slots[i] == NULL) continue;
      size_t j = HashOf(set->slots[i]) % room;
      while (slots[j] != NULL) j = (j + 1) % room;
      slots[j] = set->slots[i];
    }
    free(set->slots);
    set->slots = slots;
    set->room = room;
  }
  wchar_t* folded = Folded(path);
  if (folded == NULL) return -1;
  size_t j = HashOf(folded) % set->room;
  for (; set->slots[j] != NULL; j = (j + 1) % set->room) {
    if (wcscmp(set->slots[j], folded) == 0) {
      free(folded);
      return 0;
    }
  }
  set->slots[j] = folded;
  ++set->count;
  return 1;
}

static int SetHas(const PathSet* set, const wchar_t* path) {
  if (set->room == 0) return 0;
  wchar_t* folded = Folded(path);
  if (folded == NULL) return 0;
  int found = 0;
  for (size_t j = HashOf(folded) % set->room; set->slots[j] != NULL; j = (j + 1) % set->room) {
    if (wcscmp(set->slots[j], folded) == 0) {
      found = 1;
      break;
    }
  }
  free(folded);
  return found;
}

static void SetFree(PathSet* set) {
  for (size_t i = 0; i < set->room; ++i) free(set->slots[i]);
  free(set->slots);
  memset(set, 0, sizeof *set);
}

/* Keeps h open until commit or rollback; closes it and fails the run when out of memory. */
static int Pin(Setup* setup, HANDLE h) {
  if (setup->pin_count == setup->pin_room) {
    const size_t room = setup->pin_room * 2 + 64;
    HANDLE* grown = (HANDLE*)realloc(setup->pins, room * sizeof *grown);
    if (grown == NULL) {
      CloseHandle(h);
      Fail(setup, "out of memory");
      return 0;
    }
    setup->pins = grown;
    setup->pin_room = room;
  }
  setup->pins[setup->pin_count++] = h;
  return 1;
}

/* Holds a folder of the target open without sharing delete, so that nobody renames it or puts a
 * link in its place while files are written into it, and checks that it is a plain folder. */
static HANDLE PinFolder(Setup* setup, const wchar_t* path) {
  HANDLE h = CreateFileW(path, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
  if (h == INVALID_HANDLE_VALUE) {
    FailPath(setup, "cannot open the folder", path, GetLastError());
    return INVALID_HANDLE_VALUE;
  }
  BY_HANDLE_FILE_INFORMATION info;
  /* The name is asked too, once the handle holds it: a system that opens a link's target even
   * with FILE_FLAG_OPEN_REPARSE_POINT (Wine does) still shows the link by its name. */
  const DWORD named = GetFileAttributesW(path);
  if (!GetFileInformationByHandle(h, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || named == INVALID_FILE_ATTRIBUTES ||
      (named & FILE_ATTRIBUTE_REPARSE_POINT) || !IsNamedAs(h, path, 0)) {
    CloseHandle(h);
    FailPath(setup, "not a plain folder (a link or a file)", path, ERROR_CANT_ACCESS_FILE);
    return INVALID_HANDLE_VALUE;
  }
  return Pin(setup, h) ? h : INVALID_HANDLE_VALUE;
}

/* Makes a folder (long form) unless it is there, recording what this run made. With a parent (the
 * held folder it lies in) it is made by its one name below that handle, and the new handle is its
 * pin: one call where making it by path and then opening and checking what the path reaches took
 * six (Wine asks a driver in another process for the volume to name a handle). Without one, it is
 * made by path with the access list security gives (null: inherited). What is already there, from
 * an earlier version or planted, is opened and checked by path. Pinned when held is given, its
 * handle in *held. */
static int MakeFolder(Setup* setup, HANDLE parent, const wchar_t* path, HANDLE* held,
                      FolderSecurity* security) {
  ReservedAction slot;
  if (!ReserveAction(setup, path, NULL, &slot)) return 0;
  const wchar_t* name = wcsrchr(path, L'\\') + 1;
  const HANDLE made =
      parent != INVALID_HANDLE_VALUE ? MakeChildFolder(parent, name, wcslen(name)) : INVALID_HANDLE_VALUE;
  if (made != INVALID_HANDLE_VALUE ||
      (parent == INVALID_HANDLE_VALUE &&
       CreateDirectoryW(path, security != NULL ? &security->attributes : NULL))) {
    EnterAction(setup, ACTION_FOLDER_CREATED, &slot);
  } else {
    const DWORD code = GetLastError();
    DropAction(setup, &slot);
    if (code != ERROR_ALREADY_EXISTS) {
      FailPath(setup, "cannot create the folder", path, code);
      return 0;
    }
  }
  if (made != INVALID_HANDLE_VALUE) {
    *held = made;
    return Pin(setup, made);
  }
  if (held == NULL) return 1;
  *held = PinFolder(setup, path);
  return *held != INVALID_HANDLE_VALUE;
}

static int IsBelow(const wchar_t* path, const wchar_t* folder) {
  const size_t n = wcslen(folder);
  return n > 0 && wcslen(path) > n && _wcsnicmp(path, folder, n) == 0 &&
         (path[n] == L'\\' || folder[n - 1] == L'\\');
}

/* Program Files' folders keep their own protection, inherited; elsewhere (C:\Tools, a second
 * drive) a folder inherits what its parent gives, often write access for every user, so a folder
 * an elevated install makes there gets a list of its own. */
static int NeedsOwnProtection(const Setup* setup) {
  static const KNOWNFOLDERID* const kProtected[] = {&FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86,
                                                    &FOLDERID_ProgramFilesX64};
  if (!setup->elevated) return 0;
  for (size_t i = 0; i < sizeof kProtected / sizeof kProtected[0]; ++i) {
    wchar_t* folder = NULL;
    const int below =
        SUCCEEDED(SHGetKnownFolderPath(kProtected[i], 0, NULL, &folder)) && IsBelow(setup->target, folder);
    CoTaskMemFree(folder);
    if (below) return 0;
  }
  return 1;
}

/* The target and the folders above it that do not exist yet; the target's pin goes to *held. */
static int MakeTarget(Setup* setup, HANDLE* held) {
  wchar_t* path = _wcsdup(setup->long_target);
  if (path == NULL) return 0;
  FolderSecurity protection;
  FolderSecurity* security = NULL;
  if (NeedsOwnProtection(setup)) {
    if (!BuildProtectedSecurity(&protection)) {
      free(path);
      Fail(setup, "cannot build the folder's access list (error %lu)", (unsigned long)GetLastError());
      return 0;
    }
    security = &protection;
  }
  /* Past \\?\C:\ or \\?\UNC\server\share\, every separator ends a folder that may need making. */
  wchar_t* p = path + 4;
  if (wcsncmp(p, L"UNC\\", 4) == 0) {
    p += 4;
    for (int separators = 0; *p != L'\0' && separators < 2; ++p) separators += *p == L'\\';
  } else {
    p += wcslen(p) < 3 ? wcslen(p) : 3;
  }
  int ok = 1;
  for (; ok && *p != L'\0'; ++p) {
    if (*p != L'\\') continue;
    *p = L'\0';
    ok = MakeFolder(setup, INVALID_HANDLE_VALUE, path, NULL, security);
    *p = L'\\';
  }
  ok = ok && MakeFolder(setup, INVALID_HANDLE_VALUE, path, held, security);
  free(path);
  return ok;
}

/* --- files ------------------------------------------------------------------------------------ */

HANDLE CreateTempIn(const wchar_t* folder, wchar_t** name) {
  static volatile LONG counter;
  const size_t room = wcslen(folder) + 48;
  wchar_t* path = (wchar_t*)malloc(room * sizeof *path);
  if (path == NULL) return INVALID_HANDLE_VALUE;
  for (int tries = 0; tries < 1000; ++tries) {
    swprintf(path, room, L"%ls\\~wexo-%lu-%ld.tmp", folder, (unsigned long)GetCurrentProcessId(),
             (long)InterlockedIncrement(&counter));
    /* CREATE_NEW opens nothing that is there already, link or file, so no planted name is followed. */
    HANDLE h = CreateFileW(path, GENERIC_WRITE | DELETE, 0, NULL, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (h != INVALID_HANDLE_VALUE) {
      *name = path;
      return h;
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  free(path);
  return INVALID_HANDLE_VALUE;
}

static wchar_t* FolderOf(const wchar_t* path) {
  wchar_t* folder = _wcsdup(path);
  if (folder != NULL) {
    wchar_t* last = wcsrchr(folder, L'\\');
    if (last != NULL) *last = L'\0';
  }
  return folder;
}

static int InUse(DWORD code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_ACCESS_DENIED;
}

/* Moves what stands at path to a backup name beside it, which the caller records for rollback. A
 * file in use is asked about (Retry/Cancel) in the window and fails the run unattended. */
static wchar_t* MoveAside(Setup* setup, const wchar_t* path, ReservedAction* slot) {
  wchar_t* folder = FolderOf(path);
  wchar_t* backup = NULL;
  HANDLE h = folder != NULL ? CreateTempIn(folder, &backup) : INVALID_HANDLE_VALUE;
  free(folder);
  if (h == INVALID_HANDLE_VALUE) {
    FailPath(setup, "cannot write in the folder of", path, GetLastError());
    return NULL;
  }
  CloseHandle(h);
  if (!ReserveAction(setup, path, backup, slot)) {
    DeleteFileW(backup);
    free(backup);
    return NULL;
  }
  for (;;) {
    if (MoveFileExW(path, backup, MOVEFILE_REPLACE_EXISTING)) return backup;
    const DWORD code = GetLastError();
    const int asked = InUse(code) && !setup->cancel && setup->in_use != NULL;
    if (asked && setup->in_use(setup, path)) continue;
    DropAction(setup, slot);
    DeleteFileW(backup);
    free(backup);
    /* Cancel in the question is the user's choice to stop, not a failure. */
    if (asked) {
      CancelInstall(setup);
      LogWide("in use, cancelled: ", path);
    } else {
      FailPath(setup, InUse(code) ? "in use:" : "cannot replace", path, code);
    }
    return NULL;
  }
}

static int IsOwnName(const wchar_t* relative);
static int SetHas(const PathSet* set, const wchar_t* path);

/* Only the earlier version's files are replaced: another file at the name is somebody's own. */
static int MayReplace(const Setup* setup, const wchar_t* relative) {
  return setup->upgrade &&
         (IsOwnName(relative) || (setup->old_names != NULL && SetHas(setup->old_names, relative)));
}

/* Makes room at path for a file of the installation: nothing stands there (attributes say none), or
 * the earlier version's file, moved aside with the journal's entry reserved in slot (*backup its
 * name). 0, the run failed or cancelled, when a folder, a link or a file that is somebody's own
 * stands there or the file cannot be moved. */
static int ClearName(Setup* setup, const wchar_t* relative, const wchar_t* path, DWORD attributes,
                     wchar_t** backup, ReservedAction* slot) {
  *backup = NULL;
  if (attributes == INVALID_FILE_ATTRIBUTES) return ReserveAction(setup, path, NULL, slot);
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) {
    FailPath(setup, "a folder or a link stands where a file goes:", path, ERROR_ALREADY_EXISTS);
    return 0;
  }
  if (!MayReplace(setup, relative)) {
    FailPath(setup,
             "a file this installer did not install stands where a file goes (it is left as it is):", path,
             ERROR_ALREADY_EXISTS);
    return 0;
  }
  /* The journal's entry exists before the rename it records (MoveAside reserves it). */
  return (*backup = MoveAside(setup, path, slot)) != NULL;
}

/* The new file did not get to path: the earlier one goes back now; if it cannot, rollback tries again. */
static void PutBack(Setup* setup, const wchar_t* path, const wchar_t* backup, ReservedAction* slot) {
  if (backup != NULL && !MoveFileExW(backup, path, 0))
    EnterAction(setup, ACTION_FILE_REMOVED, slot);
  else
    DropAction(setup, slot);
}

int PlaceFile(Setup* setup, const wchar_t* relative, const wchar_t* temp) {
  wchar_t* path = JoinPath(setup->long_target, relative);
  if (path == NULL) return 0;
  wchar_t* backup = NULL;
  ReservedAction slot;
  int ok = ClearName(setup, relative, path, GetFileAttributesW(path), &backup, &slot);
  /* No replacing here: whatever appeared at the name since it was moved aside is not overwritten. */
  if (ok && !MoveFileExW(temp, path, 0)) {
    FailPath(setup, "cannot put the file in place:", path, GetLastError());
    PutBack(setup, path, backup, &slot);
    ok = 0;
  } else if (ok) {
    EnterAction(setup, backup != NULL ? ACTION_FILE_REPLACED : ACTION_FILE_CREATED, &slot);
  }
  free(backup);
  free(path);
  return ok;
}

/* Creates the file at its own name, journaled (made or replaced) before a byte goes in. A free name
 * costs one call; one that is taken is cleared as PlaceFile clears it. CREATE_NEW opens nothing
 * that is there, link or file, so no planted name is followed. */
static HANDLE CreateInPlace(Setup* setup, const wchar_t* relative, const wchar_t* path) {
  ReservedAction slot;
  if (!ReserveAction(setup, path, NULL, &slot)) return INVALID_HANDLE_VALUE;
  HANDLE h = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
  DWORD code = GetLastError();
  if (h != INVALID_HANDLE_VALUE) {
    EnterAction(setup, ACTION_FILE_CREATED, &slot);
    return h;
  }
  DropAction(setup, &slot);
  const DWORD attributes = GetFileAttributesW(path);
  if ((code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) || attributes == INVALID_FILE_ATTRIBUTES) {
    FailPath(setup, "cannot create", path, code);
    return INVALID_HANDLE_VALUE;
  }
  wchar_t* backup = NULL;
  if (!ClearName(setup, relative, path, attributes, &backup, &slot)) return INVALID_HANDLE_VALUE;
  h = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, NULL);
  code = GetLastError();
  if (h == INVALID_HANDLE_VALUE) {
    FailPath(setup, "cannot create", path, code);
    PutBack(setup, path, backup, &slot);
  } else {
    EnterAction(setup, ACTION_FILE_REPLACED, &slot);
  }
  free(backup);
  return h;
}

/* A file up to this size is read whole and checked before a byte of it is written, then written by
 * whichever thread is free; a larger one goes through a temporary name as it is read. */
#define HELD_FILE_MAX (1024u * 1024u)
/* The most bytes of read files waiting for a writer at once. */
#define HELD_BYTES_MAX (32u * 1024u * 1024u)
/* What the runs being read may hold at once, each its decoder's dictionary or window as the run
 * says (wexo_files_run_window): 8 MiB for the default's LZMA2, up to 32 MiB for a zstd run and
 * 64 MiB at max, so that eight of the larger ones at once would pass the 256 MB the program's
 * working set keeps to; a thread that would pass it writes the others' files meanwhile. A segment
 * of a split file counts as RUN_WINDOW_MAX. */
#define READING_BYTES_MAX (192ull * 1024u * 1024u)
#define RUN_WINDOW_MAX (32ull * 1024u * 1024u)

typedef struct Held {
  size_t entry;
  unsigned char* bytes;
  struct Held* next;
} Held;

/* A large file split into segments (wexo_entry_segments), written into one temporary file by as
 * many threads as take its segments, each at its own offset; the one that ends the last segment
 * puts the file in place, or deletes it when the run failed. */
typedef struct Split {
  size_t entry;
  HANDLE handle;
  wchar_t* temp;
  uint32_t left;    /* segments not yet ended, under the workers' lock */
  uint32_t threads; /* a bit for each thread that wrote one, for the log */
} Split;

typedef struct Segment {
  Split* split;
  uint32_t k;
  struct Segment* next;
} Segment;

/* Threads take runs to read (the largest first), and files read whole to write: with few runs and
 * many small files, the threads that read no run write what the others read. */
typedef struct Workers {
  Setup* setup;
  size_t* runs;      /* the runs' first files */
  uint64_t* windows; /* what reading each holds */
  size_t run_count;
  CRITICAL_SECTION lock; /* what follows */
  CONDITION_VARIABLE changed;
  size_t next_run;
  Held *head, *tail;
  Segment *first_segment, *last_segment; /* segments of split files waiting for a thread */
  uint64_t held;                         /* the bytes waiting */
  unsigned decoding;                     /* threads reading a run */
  volatile LONG started;                 /* threads begun, each one's index */
  uint64_t reading;                      /* their windows added up */
} Workers;

/* One thread's own: its copy buffer, its reader (moved along its runs) and its log lines. */
typedef struct Worker {
  unsigned char* buffer;
  wexo_entry_reader* reader;
  char* lines; /* "installed ..." lines not yet in the log, LOG_BATCH bytes */
  size_t line_bytes;
  unsigned index; /* 0 to MAX_WORKERS - 1 */
} Worker;

#define LOG_BATCH 16384u

static int Stopped(Setup* setup) { return HasFailed(setup) || setup->cancel; }

static void FlushLines(Worker* self) {
  if (self->line_bytes > 0) LogLines(self->lines, self->line_bytes);
  self->line_bytes = 0;
}

/* The log's line for each file, written a batch at a time: one write per file was a system call per
 * file more. */
static void LogInstalled(Worker* self, const char* path) {
  const size_t n = strlen(path) + sizeof "installed \r\n" - 1;
  if (self->line_bytes + n > LOG_BATCH) FlushLines(self);
  if (n > LOG_BATCH) {
    Log("installed %s", path);
    return;
  }
  self->line_bytes += (size_t)snprintf(self->lines + self->line_bytes, LOG_BATCH - self->line_bytes,
                                       "installed %s\r\n", path);
}

/* The file the window shows; unattended nothing shows it, and the lock every writer takes is spared. */
static void SetCurrent(Setup* setup, const wchar_t* name) {
  if (setup->window == NULL) return;
  EnterCriticalSection(&setup->lock);
  wcsncpy(setup->current, name, sizeof setup->current / sizeof setup->current[0] - 1);
  LeaveCriticalSection(&setup->lock);
}

static void FailRead(Setup* setup, const wexo_entry* e, const wexo_entry_reader* reader, wexo_error error) {
  /* A stop asked for is no failure: the run is rolled back as cancelled. */
  if (error == WEXO_ERROR_CANCELLED) return;
  const char* detail = wexo_entry_error_detail(reader);
  if (detail != NULL && detail[0] != '\0')
    Fail(setup, "%s", detail);
  else
    Fail(setup, "%s: %s", e->path, wexo_error_text(error));
}

/* Puts the thread's reader on file i, opened the first time. */
static int Reach(Setup* setup, Worker* self, size_t i) {
  char why[256] = "";
  const wexo_error error = self->reader == NULL
                               ? wexo_entry_open_ex(setup->files, i, &self->reader, why, sizeof why)
                               : wexo_entry_reopen(self->reader, i);
  if (error != WEXO_OK) {
    Fail(setup, "cannot read %s: %s", wexo_files_entry(setup->files, i)->path,
         why[0] != '\0' ? why : wexo_error_text(error));
    return 0;
  }
  wexo_entry_set_progress(self->reader, setup->progress);
  return 1;
}

/* File i read whole into a buffer of its own, every check passed; null on failure or stop. */
static unsigned char* ReadWhole(Setup* setup, Worker* self, size_t i) {
  const wexo_entry* e = wexo_files_entry(setup->files, i);
  unsigned char* bytes = (unsigned char*)malloc(e->size > 0 ? (size_t)e->size : 1);
  if (bytes == NULL) {
    Fail(setup, "out of memory");
    return NULL;
  }
  size_t done = 0;
  while (!wexo_entry_checked(self->reader)) {
    size_t got = 0;
    const wexo_error error = wexo_entry_read(self->reader, bytes + done, (size_t)e->size - done, &got);
    if (error != WEXO_OK) {
      FailRead(setup, e, self->reader, error);
      free(bytes);
      return NULL;
    }
    done += got;
  }
  return bytes;
}

/* A file read and checked whole goes straight to its name: no name holds bytes not yet checked. */
static int WriteHeld(Setup* setup, Worker* self, size_t i, const unsigned char* bytes) {
  const wexo_entry* e = wexo_files_entry(setup->files, i);
  wchar_t* path = wexo_long_path_w(setup->target, e->path);
  wchar_t* relative = WideOf(e->path);
  int ok = path != NULL && relative != NULL;
  if (!ok) Fail(setup, "out of memory");
  if (ok) SetCurrent(setup, relative);
  HANDLE h = ok ? CreateInPlace(setup, relative, path) : INVALID_HANDLE_VALUE;
  ok = h != INVALID_HANDLE_VALUE;
  DWORD written = 0;
  if (ok && e->size > 0 && (!WriteFile(h, bytes, (DWORD)e->size, &written, NULL) || written != e->size)) {
    FailPath(setup, "cannot write", path, GetLastError());
    ok = 0;
  }
  /* A file without the time and attributes it was packed with is not what the installer carries. */
  if (ok && !wexo_apply_entry_info(h, e)) {
    FailPath(setup, "cannot set the time and attributes of", path, GetLastError());
    ok = 0;
  }
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (ok) LogInstalled(self, e->path);
  free(relative);
  free(path);
  return ok;
}

/* A large file is written under a temporary name beside its place as it is read, and renamed into
 * place once the read of its last byte has checked its SHA-256. */
static int WriteStreamed(Setup* setup, Worker* self, size_t i) {
  const wexo_entry* e = wexo_files_entry(setup->files, i);
  wchar_t* path = wexo_long_path_w(setup->target, e->path);
  wchar_t* relative = WideOf(e->path);
  wchar_t* folder = path != NULL ? FolderOf(path) : NULL;
  wchar_t* temp = NULL;
  HANDLE h = folder != NULL ? CreateTempIn(folder, &temp) : INVALID_HANDLE_VALUE;
  free(folder);
  if (h == INVALID_HANDLE_VALUE || relative == NULL) {
    if (path == NULL || relative == NULL)
      Fail(setup, "out of memory");
    else
      FailPath(setup, "cannot create a file in the folder of", path, GetLastError());
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (temp != NULL) DeleteFileW(temp);
    free(temp);
    free(relative);
    free(path);
    return 0;
  }
  SetCurrent(setup, relative);
  int ok = 1;
  while (ok && !wexo_entry_checked(self->reader)) {
    size_t got = 0;
    const wexo_error error = wexo_entry_read(self->reader, self->buffer, COPY_BUFFER, &got);
    DWORD written = 0;
    if (error != WEXO_OK) {
      FailRead(setup, e, self->reader, error);
      ok = 0;
    } else if (got > 0 && (!WriteFile(h, self->buffer, (DWORD)got, &written, NULL) || written != got)) {
      FailPath(setup, "cannot write", path, GetLastError());
      ok = 0;
    } else if (Stopped(setup)) {
      ok = 0;
    }
  }
  if (ok && !wexo_apply_entry_info(h, e)) {
    FailPath(setup, "cannot set the time and attributes of", path, GetLastError());
    ok = 0;
  }
  CloseHandle(h);
  ok = ok && PlaceFile(setup, relative, temp);
  if (!ok) RemoveFile(temp);
  if (ok) LogInstalled(self, e->path);
  free(temp);
  free(relative);
  free(path);
  return ok;
}

/* The split file's last segment has ended (or been given up): in place with its time and
 * attributes when every segment was written, else gone. */
static void EndSplit(Setup* setup, Split* split) {
  const wexo_entry* e = wexo_files_entry(setup->files, split->entry);
  int ok = !Stopped(setup);
  if (ok && !wexo_apply_entry_info(split->handle, e)) {
    Fail(setup, "cannot set the time and attributes of %s (error %lu)", e->path,
         (unsigned long)GetLastError());
    ok = 0;
  }
  CloseHandle(split->handle);
  wchar_t* relative = ok ? WideOf(e->path) : NULL;
  if (ok && relative == NULL) Fail(setup, "out of memory");
  ok = ok && relative != NULL && PlaceFile(setup, relative, split->temp);
  if (!ok) RemoveFile(split->temp);
  unsigned threads = 0;
  for (uint32_t bits = split->threads; bits != 0; bits &= bits - 1) ++threads;
  if (ok)
    Log("installed %s, %lu segments on %u threads", e->path,
        (unsigned long)wexo_entry_segments(setup->files, split->entry), threads);
  free(relative);
  free(split->temp);
  free(split);
}

/* Reads segment k of a split file on its own reader and writes it at its offset. */
static int WriteSegment(Setup* setup, Worker* self, const Split* split, uint32_t k) {
  const wexo_entry* e = wexo_files_entry(setup->files, split->entry);
  wexo_entry_reader* reader = NULL;
  wexo_error error = wexo_entry_open_segment(setup->files, split->entry, k, &reader);
  if (error != WEXO_OK) {
    Fail(setup, "cannot read %s: %s", e->path, wexo_error_text(error));
    return 0;
  }
  wexo_entry_set_progress(reader, setup->progress);
  uint64_t at = (uint64_t)k * WEXO_SEGMENT_SIZE;
  int ok = 1;
  while (ok && !wexo_entry_checked(reader)) {
    size_t got = 0;
    error = wexo_entry_read(reader, self->buffer, COPY_BUFFER, &got);
    OVERLAPPED place;
    memset(&place, 0, sizeof place);
    place.Offset = (DWORD)at;
    place.OffsetHigh = (DWORD)(at >> 32);
    DWORD written = 0;
    if (error != WEXO_OK) {
      FailRead(setup, e, reader, error);
      ok = 0;
    } else if (got > 0 &&
               (!WriteFile(split->handle, self->buffer, (DWORD)got, &written, &place) || written != got)) {
      Fail(setup, "cannot write %s (error %lu)", e->path, (unsigned long)GetLastError());
      ok = 0;
    } else if (Stopped(setup)) {
      ok = 0;
    }
    at += got;
  }
  wexo_entry_close(reader);
  return ok;
}

/* A split file met in its run: its temporary file made, its segments queued for every thread. */
static int QueueSplit(Workers* w, size_t i) {
  Setup* setup = w->setup;
  const wexo_entry* e = wexo_files_entry(setup->files, i);
  const uint32_t n = wexo_entry_segments(setup->files, i);
  wchar_t* path = wexo_long_path_w(setup->target, e->path);
  wchar_t* folder = path != NULL ? FolderOf(path) : NULL;
  Split* split = (Split*)calloc(1, sizeof *split);
  HANDLE h = folder != NULL && split != NULL ? CreateTempIn(folder, &split->temp) : INVALID_HANDLE_VALUE;
  free(folder);
  if (h == INVALID_HANDLE_VALUE) {
    if (path == NULL || split == NULL)
      Fail(setup, "out of memory");
    else
      FailPath(setup, "cannot create a file in the folder of", path, GetLastError());
    free(split);
    free(path);
    return 0;
  }
  free(path);
  split->entry = i;
  split->handle = h;
  split->left = n;
  EnterCriticalSection(&w->lock);
  for (uint32_t k = 0; k < n; ++k) {
    Segment* s = (Segment*)malloc(sizeof *s);
    if (s == NULL) {
      /* The segments not queued count as ended: the file is given up with the run. */
      split->left -= n - k;
      LeaveCriticalSection(&w->lock);
      Fail(setup, "out of memory");
      EnterCriticalSection(&w->lock);
      break;
    }
    s->split = split;
    s->k = k;
    s->next = NULL;
    if (w->last_segment != NULL)
      w->last_segment->next = s;
    else
      w->first_segment = s;
    w->last_segment = s;
  }
  const int none = split->left == 0;
  WakeAllConditionVariable(&w->changed);
  LeaveCriticalSection(&w->lock);
  if (none) EndSplit(setup, split);
  return !HasFailed(setup);
}

/* Reads the run that file run begins, through run_next: a small file is queued for any thread to
 * write (this one writes it when the queue is full), a large one is written here as it is read, a
 * split one goes to every thread segment by segment. */
static void ReadRun(Workers* w, Worker* self, size_t run) {
  Setup* setup = w->setup;
  const size_t count = wexo_files_count(setup->files);
  for (size_t i = run; i < count && !Stopped(setup); i = wexo_files_entry(setup->files, i)->run_next) {
    const wexo_entry* e = wexo_files_entry(setup->files, i);
    if (wexo_entry_segments(setup->files, i) > 1) {
      if (!QueueSplit(w, i)) break;
      continue;
    }
    if (!Reach(setup, self, i)) break;
    if (e->size > HELD_FILE_MAX) {
      if (!WriteStreamed(setup, self, i)) break;
      continue;
    }
    unsigned char* bytes = ReadWhole(setup, self, i);
    Held* held = bytes != NULL ? (Held*)malloc(sizeof *held) : NULL;
    if (bytes != NULL && held == NULL) Fail(setup, "out of memory");
    if (held == NULL) {
      free(bytes);
      break;
    }
    held->entry = i;
    held->bytes = bytes;
    held->next = NULL;
    EnterCriticalSection(&w->lock);
    const int queued = w->held + e->size <= HELD_BYTES_MAX;
    if (queued) {
      if (w->tail != NULL)
        w->tail->next = held;
      else
        w->head = held;
      w->tail = held;
      w->held += e->size;
      WakeConditionVariable(&w->changed);
    }
    LeaveCriticalSection(&w->lock);
    if (queued) continue;
    const int ok = WriteHeld(setup, self, i, bytes);
    free(bytes);
    free(held);
    if (!ok) break;
  }
  FlushLines(self);
}

static DWORD WINAPI Work(LPVOID data) {
  Workers* w = (Workers*)data;
  Setup* setup = w->setup;
  Worker self = {(unsigned char*)malloc(COPY_BUFFER), NULL, (char*)malloc(LOG_BATCH), 0,
                 (unsigned)InterlockedIncrement(&w->started) - 1};
  if (self.buffer == NULL || self.lines == NULL) Fail(setup, "out of memory");
  EnterCriticalSection(&w->lock);
  while (!Stopped(setup)) {
    if (w->head != NULL) {
      Held* held = w->head;
      w->head = held->next;
      if (w->head == NULL) w->tail = NULL;
      LeaveCriticalSection(&w->lock);
      WriteHeld(setup, &self, held->entry, held->bytes);
      EnterCriticalSection(&w->lock);
      w->held -= wexo_files_entry(setup->files, held->entry)->size;
      free(held->bytes);
      free(held);
    } else if (w->first_segment != NULL &&
               (w->decoding == 0 || w->reading + RUN_WINDOW_MAX <= READING_BYTES_MAX)) {
      Segment* segment = w->first_segment;
      w->first_segment = segment->next;
      if (w->first_segment == NULL) w->last_segment = NULL;
      ++w->decoding;
      w->reading += RUN_WINDOW_MAX;
      LeaveCriticalSection(&w->lock);
      WriteSegment(setup, &self, segment->split, segment->k);
      EnterCriticalSection(&w->lock);
      --w->decoding;
      w->reading -= RUN_WINDOW_MAX;
      segment->split->threads |= 1u << self.index;
      const int last = --segment->split->left == 0;
      WakeAllConditionVariable(&w->changed);
      if (last) {
        LeaveCriticalSection(&w->lock);
        EndSplit(setup, segment->split);
        EnterCriticalSection(&w->lock);
      }
      free(segment);
    } else if (w->next_run < w->run_count &&
               (w->decoding == 0 || w->reading + w->windows[w->next_run] <= READING_BYTES_MAX)) {
      const uint64_t window = w->windows[w->next_run];
      const size_t run = w->runs[w->next_run++];
      ++w->decoding;
      w->reading += window;
      LeaveCriticalSection(&w->lock);
      ReadRun(w, &self, run);
      EnterCriticalSection(&w->lock);
      --w->decoding;
      w->reading -= window;
      WakeAllConditionVariable(&w->changed);
    } else if (w->decoding == 0 && w->next_run >= w->run_count && w->first_segment == NULL) {
      break;
    } else {
      SleepConditionVariableCS(&w->changed, &w->lock, INFINITE);
    }
  }
  /* A thread that stops wakes the others, so that none waits for files that will not come. */
  WakeAllConditionVariable(&w->changed);
  LeaveCriticalSection(&w->lock);
  FlushLines(&self);
  wexo_entry_close(self.reader);
  free(self.lines);
  free(self.buffer);
  return 0;
}

typedef struct RunSize {
  size_t first;
  uint64_t size;
} RunSize;

static int LargerFirst(const void* a, const void* b) {
  const RunSize *x = (const RunSize*)a, *y = (const RunSize*)b;
  return x->size != y->size ? (x->size < y->size ? 1 : -1) : (x->first > y->first) - (x->first < y->first);
}

/* The runs, the largest first, so that the longest work starts while the others fill in; windows
 * receives what reading each holds (its decoder's dictionary or window). */
static size_t* RunsLargestFirst(wexo_files* files, size_t* count, uint64_t** windows) {
  const size_t n = wexo_files_count(files);
  size_t runs = 0;
  for (size_t r = wexo_files_first_run(files); r < n; r = wexo_files_next_run(files, r)) ++runs;
  RunSize* sizes = (RunSize*)malloc((runs + 1) * sizeof *sizes);
  size_t* order = (size_t*)malloc((runs + 1) * sizeof *order);
  *windows = (uint64_t*)malloc((runs + 1) * sizeof **windows);
  if (sizes == NULL || order == NULL || *windows == NULL) {
    free(sizes);
    free(order);
    free(*windows);
    return NULL;
  }
  size_t k = 0;
  for (size_t r = wexo_files_first_run(files); r < n; r = wexo_files_next_run(files, r), ++k) {
    sizes[k].first = r;
    sizes[k].size = 0;
    for (size_t i = r; i < n; i = wexo_files_entry(files, i)->run_next)
      sizes[k].size += wexo_files_entry(files, i)->size;
  }
  qsort(sizes, runs, sizeof *sizes, LargerFirst);
  for (k = 0; k < runs; ++k) {
    order[k] = sizes[k].first;
    (*windows)[k] = wexo_files_run_window(files, sizes[k].first);
  }
  free(sizes);
  *count = runs;
  return order;
}

static unsigned WorkerCount(void);

/* Every file written on the machine's cores; 0 when the run failed or was stopped. */
static int WriteFiles(Setup* setup) {
  Workers w;
  memset(&w, 0, sizeof w);
  w.setup = setup;
  w.runs = RunsLargestFirst(setup->files, &w.run_count, &w.windows);
  if (w.runs == NULL) {
    Fail(setup, "out of memory");
    return 0;
  }
  InitializeCriticalSection(&w.lock);
  InitializeConditionVariable(&w.changed);
  unsigned n = WorkerCount();
  HANDLE threads[MAX_WORKERS];
  unsigned started = 0;
  Log("writing %lu entries in %lu runs, %llu bytes, on %u threads",
      (unsigned long)wexo_files_count(setup->files), (unsigned long)w.run_count,
      (unsigned long long)setup->total_bytes, n);
  for (unsigned t = 1; t < n; ++t) {
    threads[started] = CreateThread(NULL, 64 * 1024, Work, &w, STACK_SIZE_PARAM_IS_A_RESERVATION, NULL);
    if (threads[started] != NULL) ++started;
  }
  Work(&w);
  if (started > 0) WaitForMultipleObjects(started, threads, TRUE, INFINITE);
  for (unsigned t = 0; t < started; ++t) CloseHandle(threads[t]);
  /* Files read but not written when the run stopped, and the segments no thread took. */
  while (w.head != NULL) {
    Held* next = w.head->next;
    free(w.head->bytes);
    free(w.head);
    w.head = next;
  }
  while (w.first_segment != NULL) {
    Segment* next = w.first_segment->next;
    if (--w.first_segment->split->left == 0) EndSplit(setup, w.first_segment->split);
    free(w.first_segment);
    w.first_segment = next;
  }
  DeleteCriticalSection(&w.lock);
  free(w.windows);
  free(w.runs);
  return !Stopped(setup);
}

static unsigned WorkerCount(void) {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  unsigned n = info.dwNumberOfProcessors;
  return n < 1 ? 1 : n > MAX_WORKERS ? MAX_WORKERS : n;
}

static int IsOwnName(const wchar_t* relative) {
  char* utf8 = Utf8Of(relative);
  const int own = utf8 == NULL || wexo_setup_reserved_path(utf8, strlen(utf8));
  free(utf8);
  return own;
}

/* The older version's files the new one does not have go aside, to be deleted at commit. Each is
 * reached from the target's handle, one held folder at a time: a folder of the old version that
 * is a link now leads elsewhere, and nothing there is touched. */
static int RemoveDropped(Setup* setup, const PathSet* kept) {
  WalkRoot root;
  if (setup->old_file_count == 0) return 1;
  if (OpenWalkRoot(setup->long_target, &root) != WALK_OK) {
    FailPath(setup, "cannot hold the folder", setup->long_target, GetLastError());
    return 0;
  }
  for (size_t i = 0; i < setup->old_file_count && !HasFailed(setup) && !setup->cancel; ++i) {
    const wchar_t* relative = setup->old_files[i];
    if (SetHas(kept, relative) || IsOwnName(relative)) continue;
    wchar_t* path = JoinPath(setup->long_target, relative);
    wchar_t* backup = NULL;
    HANDLE folder = INVALID_HANDLE_VALUE;
    WalkResult result = WALK_FAILED;
    ReservedAction slot;
    /* The journal's entry first, its backup's name filled in once the rename has chosen it. */
    if (path == NULL || !ReserveAction(setup, path, NULL, &slot)) {
      free(path);
      break;
    }
    while ((result = MoveAsideBelow(&root, relative, &backup, &folder)) == WALK_FAILED &&
           InUse(GetLastError()) && setup->in_use != NULL && !setup->cancel) {
      if (!setup->in_use(setup, path)) {
        CancelInstall(setup);
        break;
      }
    }
    const DWORD code = GetLastError();
    if (result == WALK_OK) {
      slot.backup = backup;
      EnterAction(setup, ACTION_FILE_REMOVED, &slot);
      /* The folder stays held until commit, so that the backup is where the journal says. */
      if (Pin(setup, folder)) LogWide("removed ", relative);
    } else {
      DropAction(setup, &slot);
      if (result == WALK_LINK)
        LogWide("not removed, a link or a name of another kind on the way (left as it is): ", relative);
      else if (result == WALK_FAILED && !setup->cancel)
        FailPath(setup, InUse(code) ? "in use:" : "cannot remove", path, code);
    }
    free(path);
  }
  CloseWalkRoot(&root);
  return !HasFailed(setup) && !setup->cancel;
}

void CancelInstall(Setup* setup) {
  InterlockedExchange(&setup->cancel, 1);
  wexo_progress_cancel(setup->progress);
}

/* The manifest lists each folder before what it holds, and what it holds right behind it: made here
 * in its order, each below its parent's handle, the writers only ever create files. The folders
 * above the one being made are held on a stack; a parent not on it (no folder entry of its own)
 * sends the folder the checked way by path. */
static int MakeFolders(Setup* setup, HANDLE target) {
  typedef struct Above {
    const char* path;
    size_t length;
    HANDLE handle;
  } Above;
  const size_t count = wexo_files_count(setup->files);
  Above* stack = (Above*)malloc((count + 1) * sizeof *stack);
  if (stack == NULL) {
    Fail(setup, "out of memory");
    return 0;
  }
  size_t depth = 0;
  int ok = 1;
  for (size_t i = 0; ok && i < count; ++i) {
    const wexo_entry* e = wexo_files_entry(setup->files, i);
    if (e->kind != WEXO_ENTRY_FOLDER) continue;
    const size_t length = strlen(e->path);
    const size_t parent = wexo_path_parent_length(e->path, length);
    while (depth > 0 &&
           !(stack[depth - 1].length == parent && memcmp(stack[depth - 1].path, e->path, parent) == 0))
      --depth;
    HANDLE above = parent == 0 ? target : depth > 0 ? stack[depth - 1].handle : INVALID_HANDLE_VALUE;
    wchar_t* path = wexo_long_path_w(setup->target, e->path);
    if (path == NULL) Fail(setup, "the folder %s cannot be named below the target", e->path);
    HANDLE held = INVALID_HANDLE_VALUE;
    ok = path != NULL && MakeFolder(setup, above, path, &held, NULL);
    free(path);
    if (ok) stack[depth++] = (Above){e->path, length, held};
  }
  free(stack);
  return ok;
}

int InstallFiles(Setup* setup) {
  const size_t count = wexo_files_count(setup->files);
  PathSet kept = {0}, old = {0};
  int ok = 1;
  setup->total_bytes = wexo_files_total_size(setup->files);
  LogWide("target: ", setup->target);
  /* Over an earlier installation: its names, the only files a write may replace, and the new
   * version's, which keep theirs from going as dropped. The reader refused the names a manifest may
   * not hold (a step up, a device, a kept name, two alike by case) already. */
  for (size_t i = 0; ok && i < setup->old_file_count; ++i) ok = SetAdd(&old, setup->old_files[i]) >= 0;
  for (size_t i = 0; ok && setup->old_file_count > 0 && i < count; ++i) {
    wchar_t* name = WideOf(wexo_files_entry(setup->files, i)->path);
    ok = name != NULL && SetAdd(&kept, name) >= 0;
    free(name);
  }
  if (!ok) Fail(setup, "out of memory");
  setup->old_names = &old;
  HANDLE target = INVALID_HANDLE_VALUE;
  ok = ok && MakeTarget(setup, &target);
  ok = ok && MakeFolders(setup, target);
  ok = ok && WriteFiles(setup);
  ok = ok && RemoveDropped(setup, &kept);
  SetFree(&kept);
  /* What registration writes next are the program's own names, which need no set. */
  setup->old_names = NULL;
  SetFree(&old);
  if (ok) return SETUP_EXIT_OK;
  RollBack(setup);
  return setup->cancel && !setup->failed ? SETUP_EXIT_CANCELLED : SETUP_EXIT_FAILED;
}
