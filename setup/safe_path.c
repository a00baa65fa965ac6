/* Walks below a held folder, one name at a time, each opened relative to its parent through the
 * native call that takes a parent handle (the Win32 calls take whole paths only). Windows leaves a
 * reparse point unfollowed when asked and reports it in the attributes; Wine follows a Unix link
 * whatever it is asked, but names the handle by where it led, so the name is compared as well. */
#include "safe_path.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <winternl.h>

typedef NTSTATUS(NTAPI* CreateCall)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK,
                                    PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
typedef NTSTATUS(NTAPI* SetInformationCall)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
typedef ULONG(NTAPI* ErrorCall)(NTSTATUS);

static struct {
  CreateCall create;
  SetInformationCall set;
  ErrorCall error;
} gNt;
static INIT_ONCE gNtOnce = INIT_ONCE_STATIC_INIT;

/* ntdll is in every process before any other DLL: asking for it by name loads nothing. */
static BOOL CALLBACK FindNt(PINIT_ONCE once, PVOID parameter, PVOID* context) {
  (void)once, (void)parameter, (void)context;
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == NULL) return TRUE;
  gNt.create = (CreateCall)(void (*)(void))GetProcAddress(ntdll, "NtCreateFile");
  gNt.set = (SetInformationCall)(void (*)(void))GetProcAddress(ntdll, "NtSetInformationFile");
  gNt.error = (ErrorCall)(void (*)(void))GetProcAddress(ntdll, "RtlNtStatusToDosError");
  return TRUE;
}

static int Nt(void) {
  InitOnceExecuteOnce(&gNtOnce, FindNt, NULL, NULL);
  return gNt.create != NULL && gNt.set != NULL && gNt.error != NULL;
}

static wchar_t* FinalPath(HANDLE h) {
  const DWORD n = GetFinalPathNameByHandleW(h, NULL, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  wchar_t* path = n > 0 ? (wchar_t*)malloc(((size_t)n + 1) * sizeof *path) : NULL;
  if (path == NULL) return NULL;
  const DWORD m = GetFinalPathNameByHandleW(h, path, n + 1, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (m == 0 || m > n) {
    free(path);
    return NULL;
  }
  return path;
}

static int SamePath(const wchar_t* a, const wchar_t* b) {
  return CompareStringOrdinal(a, -1, b, -1, TRUE) == CSTR_EQUAL;
}

static DWORD AttributesOf(HANDLE h) {
  FILE_ATTRIBUTE_TAG_INFO tag;
  if (GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) return tag.FileAttributes;
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(h, &info) ? info.dwFileAttributes : INVALID_FILE_ATTRIBUTES;
}

int IsPlainAt(HANDLE h, int directory, const wchar_t* expected) {
  const DWORD a = AttributesOf(h);
  if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_REPARSE_POINT)) return 0;
  const int isDirectory = (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if ((directory == 1 && !isDirectory) || (directory == 0 && isDirectory)) return 0;
  if (expected == NULL) return 1;
  wchar_t* final = FinalPath(h);
  const int same = final != NULL && SamePath(final, expected);
  free(final);
  return same;
}

static wchar_t* Joined(const wchar_t* base, const wchar_t* name, size_t length) {
  const size_t n = wcslen(base);
  wchar_t* path = (wchar_t*)malloc((n + length + 2) * sizeof *path);
  if (path == NULL) return NULL;
  memcpy(path, base, n * sizeof *path);
  path[n] = L'\\';
  memcpy(path + n + 1, name, length * sizeof *path);
  path[n + 1 + length] = L'\0';
  return path;
}

/* The name the system gives path's last part: its folder as the system names that (a substituted
 * or mapped drive, short names, a link above it resolved), then the last part as given. */
static wchar_t* NameInFolder(const wchar_t* path) {
  const wchar_t* last = wcsrchr(path, L'\\');
  if (last == NULL || last[1] == L'\0') return NULL;
  wchar_t* folder = (wchar_t*)malloc(((size_t)(last - path) + 2) * sizeof *folder);
  if (folder == NULL) return NULL;
  memcpy(folder, path, (size_t)(last - path) * sizeof *folder);
  folder[last - path] = L'\0';
  /* A drive's root keeps its separator. */
  if (last - path >= 2 && folder[last - path - 1] == L':') wcscat(folder, L"\\");
  HANDLE h = CreateFileW(folder, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         NULL, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
  free(folder);
  if (h == INVALID_HANDLE_VALUE) return NULL;
  wchar_t* base = FinalPath(h);
  CloseHandle(h);
  if (base == NULL) return NULL;
  size_t n = wcslen(base);
  if (n > 0 && base[n - 1] == L'\\') base[--n] = L'\0';
  wchar_t* name = Joined(base, last + 1, wcslen(last + 1));
  free(base);
  return name;
}

int IsNamedAs(HANDLE h, const wchar_t* path, int whole) {
  wchar_t* final = FinalPath(h);
  int same = final != NULL && SamePath(final, path);
  /* Given with short names, the long ones are what the system reports. */
  const DWORD n = final != NULL && !same ? GetLongPathNameW(path, NULL, 0) : 0;
  wchar_t* expanded = n > 0 ? (wchar_t*)malloc(((size_t)n + 1) * sizeof *expanded) : NULL;
  if (expanded != NULL && GetLongPathNameW(path, expanded, n + 1) == 0) {
    free(expanded);
    expanded = NULL;
  }
  if (!same && expanded != NULL) same = SamePath(final, expanded);
  if (!same && final != NULL && !whole) {
    /* What lies above the last part may be named otherwise by the system (a substituted or
     * mapped drive) or be a link the caller chose; only the last part must be the handle's own. */
    wchar_t* named = NameInFolder(expanded != NULL ? expanded : path);
    same = named != NULL && SamePath(final, named);
    free(named);
  }
  free(expanded);
  free(final);
  return same;
}

WalkResult OpenWalkRoot(const wchar_t* folder, WalkRoot* root) {
  root->handle = CreateFileW(folder, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
  root->path = NULL;
  if (root->handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? WALK_ABSENT : WALK_FAILED;
  }
  /* The system's name for the folder is the start of every name below: a short name or another
   * case in the given path must not count as a link further down. */
  wchar_t* final = FinalPath(root->handle);
  if (final == NULL || !IsPlainAt(root->handle, 1, NULL) || !IsNamedAs(root->handle, folder, 0)) {
    free(final);
    CloseWalkRoot(root);
    return WALK_LINK;
  }
  root->path = final;
  return WALK_OK;
}

void CloseWalkRoot(WalkRoot* root) {
  if (root->handle != INVALID_HANDLE_VALUE && root->handle != NULL) CloseHandle(root->handle);
  root->handle = INVALID_HANDLE_VALUE;
  free(root->path);
  root->path = NULL;
}

/* One name below parent, opened (FILE_OPEN) or made (FILE_CREATE) as disposition says, never
 * following a reparse point; INVALID_HANDLE_VALUE with the error set (STATUS_OBJECT_NAME_COLLISION
 * gives ERROR_ALREADY_EXISTS). */
static HANDLE NtChild(HANDLE parent, const wchar_t* name, size_t length, ACCESS_MASK access, ULONG share,
                      ULONG disposition, ULONG options) {
  if (!Nt()) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  UNICODE_STRING text;
  text.Length = text.MaximumLength = (USHORT)(length * sizeof *name);
  text.Buffer = (PWSTR)name;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, parent, NULL);
  IO_STATUS_BLOCK io;
  HANDLE h = NULL;
  const NTSTATUS status =
      gNt.create(&h, access | SYNCHRONIZE, &attributes, &io, NULL,
                 disposition == FILE_CREATE ? FILE_ATTRIBUTE_NORMAL : 0, share, disposition,
                 options | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, NULL, 0);
  if (status < 0) {
    SetLastError(gNt.error(status));
    return INVALID_HANDLE_VALUE;
  }
  return h;
}

static HANDLE OpenChild(HANDLE parent, const wchar_t* name, size_t length, ACCESS_MASK access, ULONG share) {
  return NtChild(parent, name, length, access, share, FILE_OPEN, 0);
}

HANDLE MakeChildFolder(HANDLE parent, const wchar_t* name, size_t length) {
  return NtChild(parent, name, length, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                 FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE, FILE_DIRECTORY_FILE);
}

/* Opens relative below root with access; the last folder's handle and name go to *folder and
 * *folderPath when asked (else it is closed). */
static WalkResult Walk(const WalkRoot* root, const wchar_t* relative, int directory, ACCESS_MASK access,
                       HANDLE* out, HANDLE* folder, wchar_t** folderPath) {
  HANDLE parent = root->handle;
  wchar_t* parentPath = _wcsdup(root->path);
  WalkResult result = parentPath != NULL ? WALK_OK : WALK_FAILED;
  *out = INVALID_HANDLE_VALUE;
  const wchar_t* name = relative;
  while (result == WALK_OK) {
    size_t length = 0;
    while (name[length] != L'\0' && name[length] != L'\\') ++length;
    const int last = name[length] == L'\0';
    wchar_t* path = length > 0 ? Joined(parentPath, name, length) : NULL;
    if (path == NULL) {
      result = WALK_FAILED;
      break;
    }
    HANDLE h =
        last ? OpenChild(parent, name, length, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)
             : OpenChild(parent, name, length, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      result = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? WALK_ABSENT : WALK_FAILED;
      free(path);
      SetLastError(code);
      break;
    }
    if (!IsPlainAt(h, last ? directory : 1, path)) {
      CloseHandle(h);
      free(path);
      result = WALK_LINK;
      break;
    }
    if (last) {
      *out = h;
      free(path);
      break;
    }
    /* The folder held below keeps this one where it is: NTFS renames no folder with open names
     * inside. */
    if (parent != root->handle) CloseHandle(parent);
    free(parentPath);
    parent = h;
    parentPath = path;
    name += length + 1;
  }
  if (result == WALK_OK && folder != NULL) {
    /* The caller closes what it is given: never the root's own handle. */
    if (parent == root->handle && !DuplicateHandle(GetCurrentProcess(), root->handle, GetCurrentProcess(),
                                                   &parent, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
      CloseHandle(*out);
      *out = INVALID_HANDLE_VALUE;
      free(parentPath);
      return WALK_FAILED;
    }
    *folder = parent;
    *folderPath = parentPath;
    return result;
  }
  const DWORD code = GetLastError();
  if (parent != root->handle) CloseHandle(parent);
  free(parentPath);
  SetLastError(code);
  return result;
}

static WalkResult Dispose(HANDLE h) {
  FILE_DISPOSITION_INFO disposition;
  disposition.DeleteFile = TRUE;
  return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) ? WALK_OK
                                                                                              : WALK_FAILED;
}

WalkResult RemoveBelow(const WalkRoot* root, const wchar_t* relative, int directory) {
  HANDLE h;
  WalkResult result =
      Walk(root, relative, directory, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, &h, NULL, NULL);
  if (result != WALK_OK) return result;
  const DWORD attributes = AttributesOf(h);
  FILE_BASIC_INFO basic;
  int cleared = 0;
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
      GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) {
    basic.FileAttributes = attributes & ~(DWORD)FILE_ATTRIBUTE_READONLY;
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    cleared = SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);
  }
  DWORD code = ERROR_SUCCESS;
  if (Dispose(h) != WALK_OK) {
    code = GetLastError();
    result = WALK_FAILED;
    if (cleared) {
      basic.FileAttributes = attributes;
      SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic);
    }
  }
  CloseHandle(h);
  SetLastError(code);
  return result;
}

WalkResult RemoveFolder(const wchar_t* folder) {
  HANDLE h = CreateFileW(folder, DELETE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? WALK_ABSENT : WALK_FAILED;
  }
  const WalkResult result = IsPlainAt(h, 1, NULL) && IsNamedAs(h, folder, 0) ? Dispose(h) : WALK_LINK;
  const DWORD code = GetLastError();
  CloseHandle(h);
  SetLastError(code);
  return result;
}

/* Renames the open file h into folder under a new temporary name, returned in name. */
static WalkResult RenameInto(HANDLE h, HANDLE folder, wchar_t name[64]) {
  static volatile LONG counter;
  struct {
    FILE_RENAME_INFORMATION info;
    wchar_t room[64];
  } rename;
  DWORD code = ERROR_PROC_NOT_FOUND;
  for (int tries = 0; tries < 100 && Nt(); ++tries) {
    const int n = swprintf(name, 64, L"~wexo-%lu-%ld.tmp", (unsigned long)GetCurrentProcessId(),
                           (long)InterlockedIncrement(&counter) + 0x40000000L);
    memset(&rename, 0, sizeof rename);
    rename.info.ReplaceIfExists = FALSE;
    rename.info.RootDirectory = folder;
    rename.info.FileNameLength = (ULONG)n * sizeof(wchar_t);
    memcpy(rename.info.FileName, name, (size_t)n * sizeof(wchar_t));
    IO_STATUS_BLOCK io;
    const NTSTATUS status = gNt.set(h, &io, &rename, sizeof rename, FileRenameInformation);
    if (status >= 0) return WALK_OK;
    code = gNt.error(status);
    if (code != ERROR_ALREADY_EXISTS && code != ERROR_FILE_EXISTS) break;
  }
  SetLastError(code);
  return WALK_FAILED;
}

WalkResult MoveOpenFileInto(HANDLE h, HANDLE folder) {
  wchar_t name[64];
  return RenameInto(h, folder, name);
}

WalkResult MoveAsideBelow(const WalkRoot* root, const wchar_t* relative, wchar_t** backup, HANDLE* folder) {
  HANDLE h, parent;
  wchar_t* parentPath;
  wchar_t name[64];
  *backup = NULL;
  *folder = INVALID_HANDLE_VALUE;
  WalkResult result = Walk(root, relative, 0, DELETE | FILE_READ_ATTRIBUTES, &h, &parent, &parentPath);
  if (result != WALK_OK) return result;
  result = RenameInto(h, parent, name);
  const DWORD code = GetLastError();
  if (result == WALK_OK) *backup = Joined(parentPath, name, wcslen(name));
  CloseHandle(h);
  free(parentPath);
  if (result == WALK_OK && *backup != NULL)
    *folder = parent;
  else
    CloseHandle(parent);
  if (result == WALK_OK && *backup == NULL) result = WALK_FAILED;
  SetLastError(code);
  return result;
}
