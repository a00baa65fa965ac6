/* What makes the installed folder an installed program: the uninstaller and its list in the
 * target, the Start menu shortcut, and the uninstall entry Windows lists programs from. The list
 * is UTF-8 text, one fact a line:
 *   wexo-uninstall 1
 *   root=HKCU | HKLM        app=<application id>       product=<name>
 *   shortcut=<full path of the .lnk, or nothing>   for people; the uninstaller finds the
 *                           shortcut again from the Programs folder and product=, never from here
 *   link=<name>.lnk         one more shortcut in the scope's Programs folder
 *   desktop=<name>.lnk      the shortcut on the scope's desktop
 *   type=<.ext> <ProgId>    a file type registered in the scope's Classes
 *   F <relative path>       one line per installed file
 *   D <relative path>       one line per installed folder, folders before what they hold */
#define COBJMACROS
#include "setup.h"

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "wexo_manifest.h"

/* The one place that maps the elevated flag to a hive. WriteList stores the same choice as
   root=HKLM or root=HKCU, and ParseList turns it back into the flag, so entry and list must keep
   agreeing. */
HKEY RegistryRoot(int elevated) { return elevated ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

/* Builds the entry's path below the hive; the caller frees it. Null means the id cannot be used:
   it is empty, holds a backslash or is longer than 200 characters. WriteEntry turns that into a
   failed installation, RegisteredLocation into "nothing registered". */
wchar_t* UninstallKey(const char* app_id) {
  wchar_t* id = WideOf(app_id);
  if (id == NULL) return NULL;
  /* The id is one key name: a separator in it would reach another program's entry. */
  if (id[0] == L'\0' || wcschr(id, L'\\') != NULL || wcslen(id) > 200) {
    free(id);
    return NULL;
  }
  wchar_t* key = JoinPath(L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", id);
  free(id);
  return key;
}

/* Asks twice: first for type and size, then for the data. A value that is missing or is not REG_SZ
   gives null, and so does one that grew between the two calls, since the second call still passes
   the first size. The caller frees the result. */
static wchar_t* ReadString(HKEY key, const wchar_t* name) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, name, NULL, &type, NULL, &size) != ERROR_SUCCESS || type != REG_SZ) return NULL;
  /* The registry does not promise that a stored string ends in a zero, so the zeroed buffer has
     two characters to spare. Ten bytes of data get 10 / 2 + 2 = 7 characters; with an odd 11 bytes
     the division also gives 5, and the 14 bytes still hold them. */
  wchar_t* value = (wchar_t*)calloc(size / sizeof(wchar_t) + 2, sizeof(wchar_t));
  if (value != NULL && RegQueryValueExW(key, name, NULL, &type, (BYTE*)value, &size) != ERROR_SUCCESS) {
    free(value);
    value = NULL;
  }
  return value;
}

/* The uninstall entry of app_id, opened for reading in a view (0: this program's own). */
static HKEY OpenEntry(int elevated, REGSAM view, const char* app_id) {
  wchar_t* name = UninstallKey(app_id);
  HKEY key = NULL;
  if (name == NULL || RegOpenKeyExW(RegistryRoot(elevated), name, 0, KEY_READ | view, &key) != ERROR_SUCCESS)
    key = NULL;
  free(name);
  return key;
}

/* One value of the entry; null when there is none (or it is empty). */
static wchar_t* EntryValue(HKEY key, const wchar_t* value) {
  wchar_t* text = ReadString(key, value);
  if (text != NULL && text[0] == L'\0') {
    free(text);
    text = NULL;
  }
  return text;
}

static wchar_t* RegisteredValue(int elevated, REGSAM view, const char* app_id, const wchar_t* value) {
  HKEY key = OpenEntry(elevated, view, app_id);
  wchar_t* text = key != NULL ? EntryValue(key, value) : NULL;
  if (key != NULL) RegCloseKey(key);
  return text;
}

wchar_t* RegisteredValueOf(int elevated, const char* app_id, const wchar_t* value) {
  return RegisteredValue(elevated, 0, app_id, value);
}

wchar_t* RegisteredLocation(int elevated, const char* app_id) {
  return RegisteredValue(elevated, 0, app_id, L"InstallLocation");
}

static wchar_t* KnownFolder(REFKNOWNFOLDERID id, const wchar_t* below, const char* folderName) {
  wchar_t* base = NULL;
  if (FAILED(SHGetKnownFolderPath(id, KF_FLAG_CREATE, NULL, &base))) return NULL;
  wchar_t* name = WideOf(folderName);
  const size_t length = wcslen(base) + wcslen(below) + (name != NULL ? wcslen(name) : 0) + 3;
  wchar_t* path = (wchar_t*)malloc(length * sizeof *path);
  if (path != NULL && name != NULL) swprintf(path, length, L"%ls%ls\\%ls", base, below, name);
  CoTaskMemFree(base);
  free(name);
  return path;
}

wchar_t* DefaultTarget(Setup* setup) {
  wchar_t* registered = RegisteredLocation(setup->elevated, setup->product->app_id);
  if (registered != NULL) return registered;
  /* An x86 setup program on 64-bit Windows is given the 32-bit Program Files by the system. */
  return setup->elevated ? KnownFolder(&FOLDERID_ProgramFiles, L"", setup->product->folder_name)
                         : KnownFolder(&FOLDERID_LocalAppData, L"\\Programs", setup->product->folder_name);
}

int RegisteredElsewhere(int elevated, const char* app_id, const wchar_t* folder) {
  int elsewhere = 0;
  for (int i = 0; i < 2 && !elsewhere; ++i) {
    wchar_t* location =
        RegisteredValue(elevated, i == 0 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY, app_id, L"InstallLocation");
    elsewhere = location != NULL && !SameFolder(location, folder);
    free(location);
  }
  return elsewhere;
}

void RemoveEntryOf(int elevated, REGSAM view, const char* app_id, const wchar_t* folder) {
  wchar_t* location = RegisteredValue(elevated, view, app_id, L"InstallLocation");
  if (SameFolder(location, folder)) {
    wchar_t* key = UninstallKey(app_id);
    const LONG done = key == NULL ? ERROR_INVALID_PARAMETER
                      : view == 0 ? RegDeleteKeyW(RegistryRoot(elevated), key)
                                  : RegDeleteKeyExW(RegistryRoot(elevated), key, view, 0);
    if (done == ERROR_SUCCESS)
      Log("removed the uninstall entry (%s%s)", elevated ? "HKLM" : "HKCU",
          view == KEY_WOW64_32KEY   ? ", 32-bit view"
          : view == KEY_WOW64_64KEY ? ", 64-bit view"
                                    : "");
    free(key);
  }
  free(location);
}

int SameFolder(const wchar_t* a, const wchar_t* b) {
  if (a == NULL || b == NULL) return 0;
  a = wexo_plain_path_w(a);
  b = wexo_plain_path_w(b);
  size_t n = wcslen(a), m = wcslen(b);
  while (n > 3 && a[n - 1] == L'\\') --n;
  while (m > 3 && b[m - 1] == L'\\') --m;
  return CompareStringOrdinal(a, (int)n, b, (int)m, TRUE) == CSTR_EQUAL;
}

int CompareVersions(const char* a, const char* b) {
  while (*a != '\0' || *b != '\0') {
    unsigned long long x = 0, y = 0;
    for (; *a >= '0' && *a <= '9'; ++a) x = x * 10 + (unsigned)(*a - '0');
    for (; *b >= '0' && *b <= '9'; ++b) y = y * 10 + (unsigned)(*b - '0');
    if (x != y) return x < y ? -1 : 1;
    /* What follows a number (a letter, a suffix) is compared as text up to the next dot. */
    while (*a != '\0' && *a != '.' && *a == *b) ++a, ++b;
    if (*a != '\0' && *a != '.' && *a != *b) return (unsigned char)*a < (unsigned char)*b ? -1 : 1;
    if (*b != '\0' && *b != '.') return -1;
    if (*a == '.') ++a;
    if (*b == '.') ++b;
  }
  return 0;
}

/* --- the list ------------------------------------------------------------------------------------ */

static int AddName(wchar_t*** names, size_t* count, const char* utf8) {
  wchar_t* name = WideOf(utf8);
  /* A list could have been edited: a name that is no plain relative path is never acted on. */
  if (name == NULL || !IsSafeRelativePath(name)) {
    free(name);
    /* A refused name still reports success, so one bad line does not cost the rest of the list.
       Zero is kept for an array that cannot grow. */
    return 1;
  }
  /* The result goes into a variable of its own because a failed realloc leaves the old block
     alive: the list still owns it and FreeList can release it. The count rises only once the slot
     exists. */
  wchar_t** grown = (wchar_t**)realloc(*names, (*count + 1) * sizeof *grown);
  if (grown == NULL) {
    free(name);
    return 0;
  }
  grown[(*count)++] = name;
  *names = grown;
  return 1;
}

/* Reads a list into its lines; the caller frees text. Null when there is no list. */
static char* ReadListText(const wchar_t* path) {
  /* With the reparse point flag, a symbolic link that bears the list's name is opened itself
     instead of being followed to a file elsewhere. */
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
  if (h == INVALID_HANDLE_VALUE) return NULL;
  LARGE_INTEGER size;
  char* text = NULL;
  /* The bound keeps the allocation limited and makes the casts to size_t and DWORD below exact. A
     file of exactly 256 MiB is already refused. */
  if (GetFileSizeEx(h, &size) && size.QuadPart < 256 * 1024 * 1024) {
    text = (char*)malloc((size_t)size.QuadPart + 1);
    DWORD got = 0;
    /* A short read counts as a failure, so a cut-off list is not taken for a whole one. The extra
       byte allocated above holds the terminator. */
    if (text != NULL && ReadFile(h, text, (DWORD)size.QuadPart, &got, NULL) && got == size.QuadPart) {
      text[got] = '\0';
    } else {
      free(text);
      text = NULL;
    }
  }
  CloseHandle(h);
  /* The first line identifies the format: 16 characters plus CR and LF make 18. An empty or
     shorter file fails the comparison too, because strncmp stops at the terminator. WriteList has
     to append this line first. */
  if (text != NULL && strncmp(text, "wexo-uninstall 1\r\n", 18) != 0) {
    free(text);
    text = NULL;
  }
  return text;
}

static int AddExtra(InstalledList* list, const char* line) {
  char** grown = (char**)realloc(list->extras, (list->extra_count + 1) * sizeof *grown);
  if (grown == NULL) return 0;
  list->extras = grown;
  return (list->extras[list->extra_count] = _strdup(line)) != NULL && ++list->extra_count > 0;
}

static int ParseList(char* text, InstalledList* list) {
  memset(list, 0, sizeof *list);
  for (char* line = strtok(text, "\r\n"); line != NULL; line = strtok(NULL, "\r\n")) {
    int ok = 1;
    if (strncmp(line, "F ", 2) == 0)
      ok = AddName(&list->files, &list->file_count, line + 2);
    else if (strncmp(line, "D ", 2) == 0)
      ok = AddName(&list->folders, &list->folder_count, line + 2);
    else if (strncmp(line, "root=", 5) == 0)
      list->elevated = strcmp(line + 5, "HKLM") == 0;
    else if (strncmp(line, "app=", 4) == 0)
      list->app_id = _strdup(line + 4);
    else if (strncmp(line, "product=", 8) == 0)
      list->product = _strdup(line + 8);
    else if (strncmp(line, "ask=", 4) == 0)
      list->ask = WideOf(line + 4);
    else if (strncmp(line, "removed=", 8) == 0)
      list->removed = WideOf(line + 8);
    else if (strncmp(line, "shortcut=", 9) == 0 && line[9] != '\0')
      list->shortcut = WideOf(line + 9);
    else if (strncmp(line, "link=", 5) == 0 || strncmp(line, "desktop=", 8) == 0 ||
             strncmp(line, "type=", 5) == 0)
      ok = AddExtra(list, line);
    if (!ok) return 0;
  }
  return 1;
}

/* Gives 1 with a filled list, which the caller releases with FreeList. */
int ReadList(const wchar_t* folder, InstalledList* list) {
  wchar_t* path = JoinPath(folder, SETUP_LIST_NAME);
  char* text = path != NULL ? ReadListText(path) : NULL;
  free(path);
  /* The list is zeroed even without a file, so FreeList on it does no harm. */
  if (text == NULL) {
    memset(list, 0, sizeof *list);
    return 0;
  }
  const int ok = ParseList(text, list);
  free(text);
  return ok;
}

void FreeList(InstalledList* list) {
  for (size_t i = 0; i < list->file_count; ++i) free(list->files[i]);
  for (size_t i = 0; i < list->folder_count; ++i) free(list->folders[i]);
  free(list->files);
  free(list->folders);
  free(list->app_id);
  free(list->product);
  free(list->shortcut);
  free(list->ask);
  free(list->removed);
  for (size_t i = 0; i < list->extra_count; ++i) free(list->extras[i]);
  free(list->extras);
  memset(list, 0, sizeof *list);
}

/* 1 when the folder (long form) holds anything at all. */
static int HoldsFiles(const wchar_t* folder) {
  wchar_t* pattern = JoinPath(folder, L"*");
  WIN32_FIND_DATAW found;
  HANDLE h = pattern != NULL ? FindFirstFileW(pattern, &found) : INVALID_HANDLE_VALUE;
  free(pattern);
  if (h == INVALID_HANDLE_VALUE) return 0;
  int any = 0;
  do {
    any = wcscmp(found.cFileName, L".") != 0 && wcscmp(found.cFileName, L"..") != 0;
  } while (!any && FindNextFileW(h, &found));
  FindClose(h);
  return any;
}

/* --- earlier installations ----------------------------------------------------------------------- */

#ifdef _WIN64
#define NATIVE_VIEW KEY_WOW64_64KEY
#define OTHER_VIEW KEY_WOW64_32KEY
#else
#define NATIVE_VIEW KEY_WOW64_32KEY
#define OTHER_VIEW KEY_WOW64_64KEY
#endif

/* The name the system gives the uninstall folder of a scope in a view, so that views that share
 * the key (HKCU's on 64-bit Windows, both on 32-bit Windows) are seen to be one key. Null when the
 * folder is not there or the name cannot be had. */
static wchar_t* ViewIdentity(int elevated, REGSAM view) {
  typedef LONG(NTAPI * QueryKey)(HANDLE, int, void*, ULONG, ULONG*);
  const QueryKey query =
      (QueryKey)(void (*)(void))GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryKey");
  HKEY key;
  if (query == NULL ||
      RegOpenKeyExW(RegistryRoot(elevated), L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", 0,
                    KEY_QUERY_VALUE | view, &key) != ERROR_SUCCESS)
    return NULL;
  ULONG buffer[1024]; /* KEY_NAME_INFORMATION: a 32-bit length in bytes, then the name */
  ULONG got = 0;
  wchar_t* name = NULL;
  if (query(key, 3 /* KeyNameInformation */, buffer, sizeof buffer - sizeof(wchar_t), &got) >= 0 &&
      buffer[0] < sizeof buffer - sizeof buffer[0]) {
    name = (wchar_t*)calloc(buffer[0] / sizeof(wchar_t) + 1, sizeof(wchar_t));
    if (name != NULL) memcpy(name, buffer + 1, buffer[0]);
  }
  RegCloseKey(key);
  return name;
}

void FreeEarlier(Setup* setup) {
  for (size_t i = 0; i < setup->earlier_count; ++i) {
    free(setup->earlier[i].location);
    free(setup->earlier[i].publisher);
    free(setup->earlier[i].version);
  }
  free(setup->earlier);
  setup->earlier = NULL;
  setup->earlier_count = 0;
}

/* Its folder holds the list of this id, written for the scope the entry is in. */
static int IsOurs(const Earlier* e, const char* app_id) {
  wchar_t* folder = e->location != NULL ? LongForm(e->location) : NULL;
  InstalledList list;
  const int ours = folder != NULL && ReadList(folder, &list) && list.app_id != NULL &&
                   strcmp(list.app_id, app_id) == 0 && list.elevated == e->elevated;
  if (folder != NULL) FreeList(&list);
  free(folder);
  return ours;
}

int FindEarlier(Setup* setup) {
  FreeEarlier(setup);
  const struct {
    int elevated;
    REGSAM view;
  } places[] = {{setup->elevated, NATIVE_VIEW},
                {setup->elevated, OTHER_VIEW},
                {!setup->elevated, NATIVE_VIEW},
                {!setup->elevated, OTHER_VIEW}};
  /* For this user, the machine's entries are only looked at (never changed: they are another
   * scope's business), so that an all-users installation of the id is seen and not duplicated. */
  const size_t count = 4;
  wchar_t* seen[4] = {NULL, NULL, NULL, NULL};
  int ok = (setup->earlier = (Earlier*)calloc(count, sizeof(Earlier))) != NULL;
  for (size_t i = 0; ok && i < count; ++i) {
    seen[i] = ViewIdentity(places[i].elevated, places[i].view);
    int shared = 0;
    /* Without the key's name, the other view is taken to be this one: no entry is removed then
     * that might be the one this run writes. */
    for (size_t j = 0; j < i; ++j)
      if (places[j].elevated == places[i].elevated &&
          (seen[i] == NULL || seen[j] == NULL || wcscmp(seen[i], seen[j]) == 0))
        shared = 1;
    HKEY key = shared ? NULL : OpenEntry(places[i].elevated, places[i].view, setup->product->app_id);
    if (key == NULL) continue;
    Earlier* e = &setup->earlier[setup->earlier_count++];
    e->elevated = places[i].elevated;
    e->view = places[i].view;
    e->native = i == 0;
    e->location = EntryValue(key, L"InstallLocation");
    wchar_t* publisher = EntryValue(key, L"Publisher");
    wchar_t* version = EntryValue(key, L"DisplayVersion");
    e->publisher = publisher != NULL ? Utf8Of(publisher) : NULL;
    e->version = version != NULL ? Utf8Of(version) : NULL;
    free(publisher);
    free(version);
    RegCloseKey(key);
    e->ours = IsOurs(e, setup->product->app_id);
    char* where = e->location != NULL ? Utf8Of(e->location) : NULL;
    Log("registered: %s%s, %s %s by %s in %s%s", e->elevated ? "HKLM" : "HKCU",
        e->view == KEY_WOW64_32KEY ? " (32-bit view)" : " (64-bit view)", setup->product->name,
        e->version != NULL ? e->version : "?", e->publisher != NULL ? e->publisher : "?",
        where != NULL ? where : "no folder", e->ours ? "" : ", which holds no installation of this id");
    free(where);
  }
  for (size_t i = 0; i < 4; ++i) free(seen[i]);
  return ok;
}

int FoundForAllUsers(const Setup* setup) {
  for (size_t i = 0; i < setup->earlier_count; ++i)
    if (setup->earlier[i].elevated && setup->earlier[i].ours) return 1;
  return 0;
}

/* 1 when path lies inside folder (below it, not the folder itself). */
static int IsInside(const wchar_t* path, const wchar_t* folder) {
  if (path == NULL || folder == NULL) return 0;
  path = wexo_plain_path_w(path);
  folder = wexo_plain_path_w(folder);
  size_t n = wcslen(folder);
  while (n > 0 && folder[n - 1] == L'\\') --n;
  return n > 0 && wcslen(path) > n + 1 && path[n] == L'\\' &&
         CompareStringOrdinal(path, (int)n, folder, (int)n, TRUE) == CSTR_EQUAL;
}

/* The other architecture's Program Files: an installation the other build put there by default. */
static wchar_t* OtherProgramFiles(void) {
#ifdef _WIN64
  wchar_t* folder = NULL;
  if (FAILED(SHGetKnownFolderPath(&FOLDERID_ProgramFilesX86, 0, NULL, &folder))) return NULL;
  wchar_t* copy = _wcsdup(folder);
  CoTaskMemFree(folder);
  return copy;
#else
  /* A 32-bit program cannot ask for the 64-bit folder; the system tells it through the variable. */
  wchar_t folder[MAX_PATH];
  const DWORD n = GetEnvironmentVariableW(L"ProgramW6432", folder, MAX_PATH);
  return n > 0 && n < MAX_PATH ? _wcsdup(folder) : NULL;
#endif
}

wchar_t* EarlierFolder(const Setup* setup) {
  wchar_t* other = OtherProgramFiles();
  wchar_t* folder = NULL;
  for (size_t i = 0; folder == NULL && i < setup->earlier_count; ++i) {
    const Earlier* e = &setup->earlier[i];
    /* A per-user installation taken over by an elevated run moves to the all-users folder. */
    if (!e->ours || e->elevated != setup->elevated) continue;
    if (e->view == OTHER_VIEW && IsInside(e->location, other)) {
      LogWide("the earlier installation moves out of the other architecture's Program Files: ", e->location);
      continue;
    }
    folder = _wcsdup(e->location);
  }
  free(other);
  return folder;
}

/* Weighs the registered entries of this id against the chosen folder: this product's installations
 * (by their list) are upgraded in place or moved whatever publisher they name, since the id is the
 * identity; a higher version asks first; an entry of another publisher whose folder holds no
 * installation of this id is another vendor's product claiming the id, and asks first. */
static int WeighEarlier(Setup* setup) {
  const wexo_product* product = setup->product;
  char text[1024];
  unsigned asked = 0;
  for (size_t i = 0; i < setup->earlier_count; ++i) {
    Earlier* e = &setup->earlier[i];
    const int here = SameFolder(e->location, setup->target);
    e->fate = EARLIER_KEPT;
    if (e->elevated && !setup->elevated) {
      /* A copy for this user beside one for all users would be two entries of one product, and the
       * Start menu would show it twice. */
      if (e->ours) {
        char* where = Utf8Of(e->location);
        Fail(setup,
             "%s is installed for all users (in %s): start the installer as administrator%s to upgrade that "
             "installation, or remove it first",
             product->name, where != NULL ? where : "?",
             (product->flags & WEXO_PRODUCT_SCOPE_CHOICE) != 0 ? " with /ALLUSERS (or choose everyone)" : "");
        free(where);
        return 0;
      }
      continue;
    }
    if (e->ours) {
      char* where = Utf8Of(e->location);
      if (!here && (IsInside(setup->target, e->location) || IsInside(e->location, setup->target))) {
        Fail(setup,
             "the folder and the earlier installation's (%s) lie one inside the other: choose another folder",
             where != NULL ? where : "?");
        free(where);
        return 0;
      }
      free(where);
      if ((asked & SETUP_ALLOW_DOWNGRADE) == 0 && e->version != NULL &&
          CompareVersions(e->version, product->version) > 0) {
        asked |= SETUP_ALLOW_DOWNGRADE;
        snprintf(text, sizeof text, "a higher version of %s is installed (%s; this is %s)", product->name,
                 e->version, product->version);
        if (!AskConsent(setup, SETUP_ALLOW_DOWNGRADE, "/ALLOWDOWNGRADE", text)) return 0;
      }
      e->fate = here ? (e->native ? EARLIER_KEPT : EARLIER_ENTRY) : EARLIER_MOVED;
    } else if (e->publisher != NULL && strcmp(e->publisher, product->publisher) != 0) {
      if ((asked & SETUP_ALLOW_PUBLISHER) == 0) {
        asked |= SETUP_ALLOW_PUBLISHER;
        snprintf(text, sizeof text, "%s: its application id is registered by another publisher (%s, not %s)",
                 product->name, e->publisher, product->publisher);
        if (!AskConsent(setup, SETUP_ALLOW_PUBLISHER, "/ALLOWPUBLISHER", text)) return 0;
      }
    } else if (!e->native) {
      e->fate = EARLIER_ENTRY; /* this publisher's entry of an installation that is gone */
    }
  }
  return 1;
}

int CheckTarget(Setup* setup) {
  const wexo_product* product = setup->product;
  InstalledList list;
  char text[1024];
  char* shown = Utf8Of(setup->target);
  int status = SETUP_EXIT_OK;
  /* A second try from the window weighs the folder afresh. */
  for (size_t i = 0; i < setup->old_file_count; ++i) free(setup->old_files[i]);
  for (size_t i = 0; i < setup->old_folder_count; ++i) free(setup->old_folders[i]);
  free(setup->old_files);
  free(setup->old_folders);
  setup->old_files = setup->old_folders = NULL;
  setup->old_file_count = setup->old_folder_count = 0;
  setup->upgrade = 0;
  if (ReadList(setup->long_target, &list)) {
    const int same = list.app_id != NULL && strcmp(list.app_id, product->app_id) == 0;
    /* The list is a file anybody who can write the folder can edit: it is this product's earlier
     * installation only when an entry, written by the installation itself in the scope the list
     * names, says so too. */
    const Earlier* registered = NULL;
    for (size_t i = 0; registered == NULL && i < setup->earlier_count; ++i)
      if (setup->earlier[i].ours && setup->earlier[i].elevated == list.elevated &&
          SameFolder(setup->earlier[i].location, setup->target))
        registered = &setup->earlier[i];
    if (!same) {
      snprintf(text, sizeof text,
               "%s holds another installation (%s, application id %s): choose another folder",
               shown != NULL ? shown : "the folder", list.product != NULL ? list.product : "?",
               list.app_id != NULL ? list.app_id : "?");
      status = SETUP_EXIT_FAILED;
    } else if (registered == NULL) {
      const wchar_t* elsewhere = NULL;
      for (size_t i = 0; elsewhere == NULL && i < setup->earlier_count; ++i)
        elsewhere = setup->earlier[i].location;
      char* where = elsewhere != NULL ? Utf8Of(elsewhere) : NULL;
      snprintf(text, sizeof text,
               "%s holds an installation of %s that is not the registered one (%s): choose another folder",
               shown != NULL ? shown : "the folder", product->name,
               where != NULL ? where : "none is registered");
      free(where);
      status = SETUP_EXIT_FAILED;
    } else {
      setup->upgrade = 1;
      setup->old_files = list.files;
      setup->old_file_count = list.file_count;
      setup->old_folders = list.folders;
      setup->old_folder_count = list.folder_count;
      list.files = list.folders = NULL;
      list.file_count = list.folder_count = 0;
      Log("an earlier installation: %lu files", (unsigned long)setup->old_file_count);
    }
    FreeList(&list);
    if (status != SETUP_EXIT_OK) Fail(setup, "%s", text);
  } else if (HoldsFiles(setup->long_target)) {
    snprintf(text, sizeof text, "%s already holds files of no installation of %s; they are left as they are",
             shown != NULL ? shown : "the folder", product->name);
    if (!AskConsent(setup, SETUP_ALLOW_NONEMPTY, "/ALLOWNONEMPTY", text))
      status = setup->failed ? SETUP_EXIT_FAILED : SETUP_EXIT_CANCELLED;
  }
  if (status == SETUP_EXIT_OK && !WeighEarlier(setup))
    status = setup->failed ? SETUP_EXIT_FAILED : SETUP_EXIT_CANCELLED;
  free(shown);
  return status;
}

/* An earlier installation in another folder, removed as its uninstaller would remove it: its list
 * read again now, every name reached from the folder's handle. */
static int MoveOut(const Earlier* e, const char* app_id, const wchar_t* keep_shortcut, int* restart) {
  wchar_t* folder = LongForm(e->location);
  InstalledList list;
  WalkRoot root;
  int ok = 0;
  if (folder != NULL && ReadList(folder, &list)) {
    if (list.app_id != NULL && strcmp(list.app_id, app_id) == 0 && list.elevated == e->elevated &&
        OpenWalkRoot(folder, &root) == WALK_OK) {
      ok = RemoveListed(&root, e->location, &list, e->view, keep_shortcut, restart);
      if (ok) {
        const WalkResult result = RemoveBelow(&root, SETUP_UNINSTALLER_NAME, 0);
        ok = result == WALK_OK || result == WALK_ABSENT;
      }
      CloseWalkRoot(&root);
      /* As the uninstaller does: a folder that a file left for the restart keeps goes after it. */
      if (ok && RemoveFolder(folder) == WALK_FAILED && *restart)
        MoveFileExW(folder, NULL, MOVEFILE_DELAY_UNTIL_REBOOT);
    }
    FreeList(&list);
  }
  free(folder);
  return ok;
}

int RemoveEarlier(Setup* setup, int status) {
  const char* program = setup->product->start_menu;
  /* Without a shortcut of its own, the new installation keeps none of the old one's. */
  wchar_t* keep = program != NULL && program[0] != '\0' ? ShortcutPath(setup->elevated, setup->product->name)
                                                        : _wcsdup(L"");
  int restart = 0;
  for (size_t i = 0; i < setup->earlier_count; ++i) {
    const Earlier* e = &setup->earlier[i];
    if (e->fate == EARLIER_MOVED) {
      LogWide("moving out of the earlier installation's folder: ", e->location);
      if (!MoveOut(e, setup->product->app_id, keep, &restart))
        LogWide(
            "the earlier installation was not removed entirely; its list and uninstaller stay for it to "
            "finish: ",
            e->location);
    } else if (e->fate == EARLIER_ENTRY) {
      RemoveEntryOf(e->elevated, e->view, setup->product->app_id, e->location);
    }
  }
  free(keep);
  return status == SETUP_EXIT_OK && restart ? SETUP_EXIT_RESTART : status;
}

/* A growing buffer; all zeroes is a valid empty one. The length leaves out the terminating zero,
   while room counts every allocated byte. */
typedef struct Text {
  char* bytes;
  size_t length, room;
} Text;

/* Adds a and b as one line ending in CR LF, the 2 in n; the further 1 is for sprintf's terminator.
   The first line has n = 18, so an empty buffer grows to (0 + 18 + 1) * 2 = 38 bytes. A next line
   with n = 11 needs 18 + 11 + 1 = 30 and fits without growing. On failure the old buffer stays in
   t for WriteList to free. */
static int Append(Text* t, const char* a, const char* b) {
  const size_t n = strlen(a) + strlen(b) + 2;
  if (t->length + n + 1 > t->room) {
    const size_t room = (t->room + n + 1) * 2;
    char* grown = (char*)realloc(t->bytes, room);
    if (grown == NULL) return 0;
    t->bytes = grown;
    t->room = room;
  }
  t->length += (size_t)sprintf(t->bytes + t->length, "%s%s\r\n", a, b);
  return 1;
}

static int AppendBytes(Text* t, const char* bytes, size_t n) {
  if (t->length + n + 1 > t->room) {
    const size_t room = t->length + n + 1;
    char* grown = (char*)realloc(t->bytes, room);
    if (grown == NULL) return 0;
    t->bytes = grown;
    t->room = room;
  }
  memcpy(t->bytes + t->length, bytes, n);
  t->length += n;
  t->bytes[t->length] = '\0';
  return 1;
}

/* Writes to a temporary file in the target folder; PlaceTemp gives it its real name only when it
   is complete, so a failed write leaves an existing list as it was. */
static int WriteTemp(Setup* setup, const void* bytes, size_t size, wchar_t** temp) {
  HANDLE h = CreateTempIn(setup->long_target, temp);
  DWORD written = 0;
  if (h == INVALID_HANDLE_VALUE) {
    Fail(setup, "cannot write in the target folder");
    return 0;
  }
  const int ok = WriteFile(h, bytes, (DWORD)size, &written, NULL) && written == size;
  /* Closed before the file is deleted or placed, since an open handle can block both. */
  CloseHandle(h);
  if (!ok) {
    DeleteFileW(*temp);
    Fail(setup, "cannot write the uninstaller's list");
  }
  return ok;
}

/* Takes over temp: the string is freed either way, and the file itself is deleted when it could
   not be placed. */
static int PlaceTemp(Setup* setup, const wchar_t* name, wchar_t* temp) {
  const int ok = PlaceFile(setup, name, temp);
  if (!ok) DeleteFileW(temp);
  free(temp);
  return ok;
}

/* A text for the uninstaller, which has no installer to read messages from; one line. */
static char* ListText(Setup* setup, int id) {
  wchar_t* text = SetupText(setup->installer, id, setup->product->name, NULL, NULL);
  char* utf8 = text != NULL ? Utf8Of(text) : NULL;
  free(text);
  /* A line break would split the text, and ParseList would read the remainder as a fact of its
     own. Each CR and each LF becomes one blank, so a CR LF pair leaves two. */
  for (char* p = utf8; p != NULL && *p != '\0'; ++p)
    if (*p == '\r' || *p == '\n') *p = ' ';
  return utf8;
}

static int WriteList(Setup* setup, const wchar_t* shortcut, const Text* more) {
  Text t = {0};
  char* link = Utf8Of(shortcut != NULL ? shortcut : L"");
  char* ask = ListText(setup, TEXT_UNINSTALL_ASK);
  char* removed = ListText(setup, TEXT_UNINSTALLED);
  int ok = link != NULL && ask != NULL && removed != NULL && Append(&t, "wexo-uninstall 1", "") &&
           Append(&t, "ask=", ask) && Append(&t, "removed=", removed) &&
           Append(&t, "root=", setup->elevated ? "HKLM" : "HKCU") &&
           Append(&t, "app=", setup->product->app_id) && Append(&t, "product=", setup->product->name) &&
           Append(&t, "shortcut=", link) &&
           AppendBytes(&t, more->bytes != NULL ? more->bytes : "", more->length);
  for (size_t i = 0; ok && i < wexo_files_count(setup->files); ++i) {
    const wexo_entry* e = wexo_files_entry(setup->files, i);
    ok = Append(&t, e->kind == WEXO_ENTRY_FOLDER ? "D " : "F ", e->path);
  }
  free(link);
  free(ask);
  free(removed);
  wchar_t* temp = NULL;
  ok = ok && WriteTemp(setup, t.bytes, t.length, &temp) && PlaceTemp(setup, SETUP_LIST_NAME, temp);
  free(t.bytes);
  return ok;
}

static int CopyUninstaller(Setup* setup) {
  wchar_t self[32768];
  const DWORD n = GetModuleFileNameW(NULL, self, sizeof self / sizeof self[0]);
  wchar_t* temp = NULL;
  HANDLE h = n > 0 && n < sizeof self / sizeof self[0] ? CreateTempIn(setup->long_target, &temp)
                                                       : INVALID_HANDLE_VALUE;
  if (h == INVALID_HANDLE_VALUE) {
    Fail(setup, "cannot write the uninstaller");
    return 0;
  }
  CloseHandle(h);
  if (!CopyFileW(self, temp, FALSE)) {
    DeleteFileW(temp);
    free(temp);
    Fail(setup, "cannot copy the uninstaller (error %lu)", (unsigned long)GetLastError());
    return 0;
  }
  return PlaceTemp(setup, SETUP_UNINSTALLER_NAME, temp);
}

/* --- the Start menu ------------------------------------------------------------------------------ */

wchar_t* ShortcutPath(int elevated, const char* product) {
  wchar_t* folder = NULL;
  if (FAILED(SHGetKnownFolderPath(elevated ? &FOLDERID_CommonPrograms : &FOLDERID_Programs, KF_FLAG_CREATE,
                                  NULL, &folder)))
    return NULL;
  wchar_t* name = WideOf(product);
  const size_t room = wcslen(folder) + (name != NULL ? wcslen(name) : 0) + 8;
  wchar_t* path = name != NULL ? (wchar_t*)malloc(room * sizeof *path) : NULL;
  if (path != NULL) {
    for (wchar_t* p = name; *p != L'\0'; ++p)
      if (*p < 0x20 || wcschr(L"<>:\"/\\|?*", *p) != NULL) *p = L'_';
    swprintf(path, room, L"%ls\\%ls.lnk", folder, name);
  }
  CoTaskMemFree(folder);
  free(name);
  return path;
}

/* A shortcut is made and read through COM, taken on the calling thread for the call (counted, so
 * a thread that has it keeps it): a silent install without shortcuts starts none. */
static int SaveShortcut(const wchar_t* link, const wchar_t* program, const wchar_t* folder) {
  const HRESULT com = CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
  IShellLinkW* shell = NULL;
  IPersistFile* file = NULL;
  HRESULT hr =
      CoCreateInstance(&CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, &IID_IShellLinkW, (void**)&shell);
  if (SUCCEEDED(hr)) hr = IShellLinkW_SetPath(shell, program);
  if (SUCCEEDED(hr)) hr = IShellLinkW_SetWorkingDirectory(shell, folder);
  if (SUCCEEDED(hr)) hr = IShellLinkW_QueryInterface(shell, &IID_IPersistFile, (void**)&file);
  if (SUCCEEDED(hr)) hr = IPersistFile_Save(file, link, TRUE);
  if (file != NULL) IPersistFile_Release(file);
  if (shell != NULL) IShellLinkW_Release(shell);
  if (SUCCEEDED(com)) CoUninitialize();
  return SUCCEEDED(hr);
}

/* Saves the shortcut link to target, journalled: another program's file of that name is moved
 * aside and comes back on rollback. */
static int PlaceLink(Setup* setup, const wchar_t* link, const wchar_t* target) {
  int ok = 1;
  if (GetFileAttributesW(link) != INVALID_FILE_ATTRIBUTES) {
    wchar_t* folder = _wcsdup(link);
    wchar_t* backup = NULL;
    wchar_t* last = folder != NULL ? wcsrchr(folder, L'\\') : NULL;
    if (last != NULL) *last = L'\0';
    HANDLE h = last != NULL ? CreateTempIn(folder, &backup) : INVALID_HANDLE_VALUE;
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    ok = h != INVALID_HANDLE_VALUE && MoveFileExW(link, backup, MOVEFILE_REPLACE_EXISTING);
    if (!ok && backup != NULL) DeleteFileW(backup);
    if (ok) ok = RecordAction(setup, ACTION_FILE_REPLACED, link, backup);
    free(backup);
    free(folder);
  } else {
    ok = RecordAction(setup, ACTION_FILE_CREATED, link, NULL);
  }
  if (ok) ok = SaveShortcut(link, target, setup->target);
  if (ok) LogWide("shortcut: ", link);
  return ok;
}

static int MakeShortcut(Setup* setup, wchar_t** made) {
  *made = NULL;
  wchar_t* program = WideOf(setup->product->start_menu);
  if (program == NULL || program[0] == L'\0') {
    free(program);
    return 1;
  }
  if (!IsSafeRelativePath(program)) {
    free(program);
    Fail(setup, "the installer names a Start menu program outside its folder");
    return 0;
  }
  wchar_t* target = JoinPath(setup->target, program);
  /* The uninstaller finds it again from the list's product= line and the known folder. */
  wchar_t* link = ShortcutPath(setup->elevated, setup->product->name);
  const int ok = target != NULL && link != NULL && PlaceLink(setup, link, target);
  if (!ok) Fail(setup, "cannot make the Start menu shortcut");
  free(target);
  free(program);
  if (ok)
    *made = link;
  else
    free(link);
  return ok;
}

/* --- the uninstall entry --------------------------------------------------------------------------- */

static int SetString(HKEY key, const wchar_t* name, const wchar_t* value) {
  return RegSetValueExW(key, name, 0, REG_SZ, (const BYTE*)value,
                        (DWORD)((wcslen(value) + 1) * sizeof *value)) == ERROR_SUCCESS;
}

static int SetNumber(HKEY key, const wchar_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, (const BYTE*)&value, sizeof value) == ERROR_SUCCESS;
}

/* The links, the day of the install (YYYYMMDD, the local date, as Apps shows it) and the values
 * that a setup option gives; one it does not give is removed, as an upgrade may drop it. */
static int WriteEntryExtras(Setup* setup, HKEY key, const wchar_t* uninstaller) {
  const wexo_product* product = setup->product;
  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t date[16];
  swprintf(date, sizeof date / sizeof date[0], L"%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
  int ok = SetString(key, L"InstallDate", date);
  const struct {
    const wchar_t* name;
    const char* value;
  } links[] = {{L"URLInfoAbout", product->url}, {L"HelpLink", product->help_url}};
  for (size_t i = 0; ok && i < sizeof links / sizeof links[0]; ++i) {
    wchar_t* value = links[i].value != NULL && links[i].value[0] != '\0' ? WideOf(links[i].value) : NULL;
    if (value != NULL)
      ok = SetString(key, links[i].name, value);
    else
      RegDeleteValueW(key, links[i].name);
    free(value);
  }
  /* Modify (and Repair, where Windows offers it) runs the installer again through the uninstaller,
   * which checks that it is still the file the installation came from (repair.c). */
  wchar_t* installer = setup->installer_sha256[0] != '\0' ? WideOf(setup->installer_path) : NULL;
  wchar_t* digest = installer != NULL ? WideOf(setup->installer_sha256) : NULL;
  const size_t room = wcslen(uninstaller) + 16;
  wchar_t* modify = (wchar_t*)malloc(room * sizeof *modify);
  wchar_t* source = installer != NULL ? _wcsdup(installer) : NULL;
  wchar_t* cut = source != NULL ? wcsrchr(source, L'\\') : NULL;
  if (cut != NULL) *cut = L'\0';
  const int repairs = installer != NULL && digest != NULL && modify != NULL && cut != NULL;
  if (repairs) swprintf(modify, room, L"\"%ls\" /REPAIR", uninstaller);
  ok = ok && SetNumber(key, L"NoModify", repairs ? 0 : 1) && SetNumber(key, L"NoRepair", repairs ? 0 : 1);
  if (ok && repairs)
    ok = SetString(key, L"ModifyPath", modify) && SetString(key, L"InstallSource", source) &&
         SetString(key, L"WexoInstaller", installer) && SetString(key, L"WexoInstallerSha256", digest);
  free(installer);
  free(digest);
  free(modify);
  free(source);
  return ok;
}

static int WriteEntry(Setup* setup) {
  wchar_t* keyName = UninstallKey(setup->product->app_id);
  if (keyName == NULL) {
    Fail(setup, "the installer's application id cannot name an uninstall entry");
    return 0;
  }
  HKEY key;
  DWORD disposition = 0;
  if (RegCreateKeyExW(RegistryRoot(setup->elevated), keyName, 0, NULL, 0, KEY_WRITE, NULL, &key,
                      &disposition) != ERROR_SUCCESS) {
    free(keyName);
    Fail(setup, "cannot write the uninstall entry");
    return 0;
  }
  wchar_t* name = WideOf(setup->product->name);
  wchar_t* version = WideOf(setup->product->version);
  wchar_t* publisher = WideOf(setup->product->publisher);
  wchar_t* uninstaller = JoinPath(setup->target, SETUP_UNINSTALLER_NAME);
  wchar_t* program = WideOf(setup->product->start_menu);
  wchar_t* icon = program != NULL && program[0] != L'\0' ? JoinPath(setup->target, program) : NULL;
  const size_t room = (uninstaller != NULL ? wcslen(uninstaller) : 0) + 32;
  wchar_t* loud = (wchar_t*)malloc(room * sizeof *loud);
  wchar_t* quiet = (wchar_t*)malloc(room * sizeof *quiet);
  int ok = name != NULL && version != NULL && publisher != NULL && uninstaller != NULL && loud != NULL &&
           quiet != NULL;
  if (ok) {
    swprintf(loud, room, L"\"%ls\" /UNINSTALL", uninstaller);
    swprintf(quiet, room, L"\"%ls\" /UNINSTALL /NB-", uninstaller);
    const uint64_t kib = (setup->total_bytes + 1023) / 1024;
    ok = SetString(key, L"DisplayName", name) && SetString(key, L"DisplayVersion", version) &&
         SetString(key, L"Publisher", publisher) && SetString(key, L"InstallLocation", setup->target) &&
         SetString(key, L"DisplayIcon", icon != NULL ? icon : uninstaller) &&
         SetString(key, L"UninstallString", loud) && SetString(key, L"QuietUninstallString", quiet) &&
         SetNumber(key, L"EstimatedSize", kib > 0xFFFFFFFFu ? 0xFFFFFFFFu : (DWORD)kib) &&
         WriteEntryExtras(setup, key, uninstaller);
  }
  RegCloseKey(key);
  if (!ok) {
    if (disposition == REG_CREATED_NEW_KEY) RegDeleteKeyW(RegistryRoot(setup->elevated), keyName);
    Fail(setup, "cannot write the uninstall entry");
  } else {
    LogWide("uninstall entry: ", keyName);
  }
  free(name);
  free(version);
  free(publisher);
  free(uninstaller);
  free(program);
  free(icon);
  free(loud);
  free(quiet);
  free(keyName);
  return ok;
}

/* --- more shortcuts and file types ------------------------------------------------------------ */

/* The scope's Programs folder (0) or desktop (1). Caller frees. */
static wchar_t* ShortcutFolder(int elevated, int desktop) {
  const KNOWNFOLDERID* id = desktop ? (elevated ? &FOLDERID_PublicDesktop : &FOLDERID_Desktop)
                                    : (elevated ? &FOLDERID_CommonPrograms : &FOLDERID_Programs);
  wchar_t* folder = NULL;
  if (FAILED(SHGetKnownFolderPath(id, KF_FLAG_CREATE, NULL, &folder))) return NULL;
  wchar_t* copy = _wcsdup(folder);
  CoTaskMemFree(folder);
  return copy;
}

/* A shortcut's file name: the name given (the product's when empty) with what a file name cannot
 * hold replaced, and ".lnk". Caller frees. */
static wchar_t* LinkName(const char* name, const char* product) {
  wchar_t* wide = WideOf(name != NULL && name[0] != '\0' ? name : product);
  const size_t n = wide != NULL ? wcslen(wide) : 0;
  wchar_t* file = wide != NULL ? (wchar_t*)malloc((n + 5) * sizeof *file) : NULL;
  if (file != NULL) {
    for (wchar_t* p = wide; *p != L'\0'; ++p)
      if (*p < 0x20 || wcschr(L"<>:\"/\\|?*", *p) != NULL) *p = L'_';
    swprintf(file, n + 5, L"%ls.lnk", wide);
  }
  free(wide);
  return file;
}

/* Makes folder\file pointing at the program (relative to the target), journalled as the Start menu
 * shortcut is; another program's file of that name comes back on rollback. */
static int MakeLinkIn(Setup* setup, const wchar_t* folder, const wchar_t* file, const char* program) {
  wchar_t* relative = WideOf(program);
  wchar_t* target =
      relative != NULL && IsSafeRelativePath(relative) ? JoinPath(setup->target, relative) : NULL;
  const size_t room = wcslen(folder) + wcslen(file) + 2;
  wchar_t* link = (wchar_t*)malloc(room * sizeof *link);
  int ok = target != NULL && link != NULL;
  if (ok) swprintf(link, room, L"%ls\\%ls", folder, file);
  ok = ok && PlaceLink(setup, link, target);
  free(relative);
  free(target);
  free(link);
  return ok;
}

/* The shortcuts the installer names, each in the Programs folder (the first too; MakeShortcut
 * makes the one of an installer that names none), and the desktop's; their names go into the
 * list, one line each. */
static int MakeMoreShortcuts(Setup* setup, Text* lines) {
  const wexo_product* product = setup->product;
  wchar_t* programs = product->shortcut_count > 0 ? ShortcutFolder(setup->elevated, 0) : NULL;
  int ok = product->shortcut_count == 0 || programs != NULL;
  for (size_t i = 0; ok && i < product->shortcut_count; ++i) {
    wchar_t* file = LinkName(product->shortcuts[i].name, product->name);
    char* utf8 = file != NULL ? Utf8Of(file) : NULL;
    ok = utf8 != NULL && MakeLinkIn(setup, programs, file, product->shortcuts[i].program) &&
         Append(lines, "link=", utf8);
    free(file);
    free(utf8);
  }
  free(programs);
  if (ok && setup->desktop && (product->flags & WEXO_PRODUCT_DESKTOP_SHORTCUT) != 0) {
    wchar_t* desktop = ShortcutFolder(setup->elevated, 1);
    wchar_t* file = LinkName(product->shortcut_count > 0 ? product->shortcuts[0].name : "", product->name);
    char* utf8 = file != NULL ? Utf8Of(file) : NULL;
    ok = desktop != NULL && utf8 != NULL && MakeLinkIn(setup, desktop, file, product->start_menu) &&
         Append(lines, "desktop=", utf8);
    free(desktop);
    free(file);
    free(utf8);
  }
  if (!ok) Fail(setup, "cannot make the shortcuts");
  return ok;
}

static wchar_t* ClassesKey(const char* name, const wchar_t* below) {
  wchar_t* wide = WideOf(name);
  const size_t room = (wide != NULL ? wcslen(wide) : 0) + wcslen(below) + 24;
  wchar_t* key = wide != NULL ? (wchar_t*)malloc(room * sizeof *key) : NULL;
  if (key != NULL) swprintf(key, room, L"Software\\Classes\\%ls%ls", wide, below);
  free(wide);
  return key;
}

static int SetKeyValue(HKEY root, const char* name, const wchar_t* below, const wchar_t* value_name,
                       const wchar_t* value) {
  wchar_t* path = ClassesKey(name, below);
  HKEY key;
  int ok =
      path != NULL && RegCreateKeyExW(root, path, 0, NULL, 0, KEY_WRITE, NULL, &key, NULL) == ERROR_SUCCESS;
  if (ok) {
    ok = SetString(key, value_name, value);
    RegCloseKey(key);
  }
  free(path);
  return ok;
}

/* The command a file type of this installation opens its files with. Caller frees. */
static wchar_t* OpenCommand(const wchar_t* program) {
  const size_t room = wcslen(program) + 16;
  wchar_t* command = (wchar_t*)malloc(room * sizeof *command);
  if (command != NULL) swprintf(command, room, L"\"%ls\" \"%%1\"", program);
  return command;
}

/* Each file type in the scope's Classes: the ProgId (its name, icon and open command), and the
 * extension's default where no other program holds it, the ProgId among its Open With list
 * always. Written after the entry; a failure is logged, the installation stays. */
static void RegisterFileTypes(Setup* setup, Text* lines) {
  const wexo_product* product = setup->product;
  if (product->file_type_count == 0) return;
  HKEY root = RegistryRoot(setup->elevated);
  wchar_t* relative = WideOf(product->start_menu);
  wchar_t* program = relative != NULL ? JoinPath(setup->target, relative) : NULL;
  wchar_t* command = program != NULL ? OpenCommand(program) : NULL;
  const size_t room = program != NULL ? wcslen(program) + 8 : 0;
  wchar_t* icon = program != NULL ? (wchar_t*)malloc(room * sizeof *icon) : NULL;
  if (icon != NULL) swprintf(icon, room, L"\"%ls\",0", program);
  for (size_t i = 0; command != NULL && icon != NULL && i < product->file_type_count; ++i) {
    const wexo_file_type* t = &product->file_types[i];
    wchar_t* description = WideOf(t->description[0] != '\0' ? t->description : product->name);
    wchar_t* prog_id = WideOf(t->prog_id);
    int ok = description != NULL && prog_id != NULL && SetKeyValue(root, t->prog_id, L"", L"", description) &&
             SetKeyValue(root, t->prog_id, L"\\DefaultIcon", L"", icon) &&
             SetKeyValue(root, t->prog_id, L"\\shell\\open\\command", L"", command) &&
             SetKeyValue(root, t->extension, L"\\OpenWithProgids", prog_id, L"");
    if (ok) {
      wchar_t* path = ClassesKey(t->extension, L"");
      wchar_t* holder = NULL;
      HKEY key;
      if (path != NULL && RegOpenKeyExW(root, path, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        holder = EntryValue(key, L"");
        RegCloseKey(key);
      }
      if (holder == NULL || _wcsicmp(holder, prog_id) == 0)
        ok = SetKeyValue(root, t->extension, L"", L"", prog_id);
      free(holder);
      free(path);
    }
    size_t n = strlen(t->extension) + strlen(t->prog_id) + 2;
    char* line = (char*)malloc(n);
    if (line != NULL) snprintf(line, n, "%s %s", t->extension, t->prog_id);
    /* Listed even when half written, so that the uninstaller takes back what was. */
    if (line == NULL || !Append(lines, "type=", line)) ok = 0;
    free(line);
    Log("file type %s (%s)%s", t->extension, t->prog_id, ok ? "" : ": not registered whole");
    free(description);
    free(prog_id);
  }
  SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, NULL, NULL);
  free(relative);
  free(program);
  free(command);
  free(icon);
}

int Register(Setup* setup) {
  wchar_t* shortcut = NULL;
  Text more = {0};
  /* Shortcuts the installer names are all made by MakeMoreShortcuts, the first too. */
  int ok = CopyUninstaller(setup) && (setup->product->shortcut_count > 0 || MakeShortcut(setup, &shortcut)) &&
           MakeMoreShortcuts(setup, &more);
  if (ok) RegisterFileTypes(setup, &more);
  ok = ok && WriteList(setup, shortcut, &more) && WriteEntry(setup);
  free(more.bytes);
  free(shortcut);
  return ok;
}

/* Whether the shortcut file (long form) leads into folder: one that leads elsewhere is another
 * installation's now, or somebody else's, and stays. */
static int LeadsInto(const wchar_t* link, const wchar_t* folder) {
  const HRESULT com = CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
  IShellLinkW* shell = NULL;
  IPersistFile* file = NULL;
  wchar_t target[MAX_PATH] = L"";
  HRESULT hr =
      CoCreateInstance(&CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, &IID_IShellLinkW, (void**)&shell);
  if (SUCCEEDED(hr)) hr = IShellLinkW_QueryInterface(shell, &IID_IPersistFile, (void**)&file);
  if (SUCCEEDED(hr)) hr = IPersistFile_Load(file, link, STGM_READ);
  /* From the item list, which holds the path in UTF-16 (the location record's copy may be ANSI). */
  PIDLIST_ABSOLUTE items = NULL;
  if (SUCCEEDED(hr)) hr = IShellLinkW_GetIDList(shell, &items);
  if (SUCCEEDED(hr) && (items == NULL || !SHGetPathFromIDListW(items, target))) hr = E_FAIL;
  CoTaskMemFree(items);
  if (file != NULL) IPersistFile_Release(file);
  if (shell != NULL) IShellLinkW_Release(shell);
  if (SUCCEEDED(com)) CoUninitialize();
  return SUCCEEDED(hr) && IsInside(target, folder);
}

/* A listed shortcut: a plain name in the scope's known folder (never a path from the list), removed
 * through the folder's handle when it is a plain file that still leads into the installation. */
static void RemoveListedLink(int elevated, int desktop, const wchar_t* name, const wchar_t* installed) {
  wchar_t* folder = ShortcutFolder(elevated, desktop);
  wchar_t* longFolder = folder != NULL ? LongForm(folder) : NULL;
  wchar_t* link = longFolder != NULL ? JoinPath(folder, name) : NULL;
  const size_t n = wcslen(name);
  WalkRoot root;
  if (link != NULL && n > 4 && _wcsicmp(name + n - 4, L".lnk") == 0 && wcschr(name, L'\\') == NULL &&
      IsSafeRelativePath(name) && LeadsInto(link, installed) && OpenWalkRoot(longFolder, &root) == WALK_OK) {
    if (RemoveBelow(&root, name, 0) == WALK_OK) LogWide("removed the shortcut ", name);
    CloseWalkRoot(&root);
  } else if (link != NULL && GetFileAttributesW(link) != INVALID_FILE_ATTRIBUTES) {
    LogWide("the shortcut is not this installation's, and stays: ", name);
  }
  free(folder);
  free(longFolder);
  free(link);
}

/* A listed file type goes while its open command is still this installation's: a later one, or
 * another program that took the ProgId over, keeps it. */
static void RemoveListedType(int elevated, const char* line, const wchar_t* installed) {
  char extension[32], prog_id[64];
  if (sscanf(line, "%31s %63s", extension, prog_id) != 2 ||
      wexo_option_text_fault(WEXO_OPTION_ASSOCIATION, 0, extension, strlen(extension)) != NULL ||
      wexo_option_text_fault(WEXO_OPTION_ASSOCIATION, 1, prog_id, strlen(prog_id)) != NULL)
    return;
  HKEY root = RegistryRoot(elevated);
  wchar_t* commandKey = ClassesKey(prog_id, L"\\shell\\open\\command");
  wchar_t* command = NULL;
  HKEY key;
  if (commandKey != NULL && RegOpenKeyExW(root, commandKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    command = EntryValue(key, L"");
    RegCloseKey(key);
  }
  wchar_t* program = command != NULL && command[0] == L'"' ? _wcsdup(command + 1) : NULL;
  wchar_t* end = program != NULL ? wcschr(program, L'"') : NULL;
  if (end != NULL) *end = L'\0';
  wchar_t* wideId = WideOf(prog_id);
  if (end != NULL && IsInside(program, installed) && wideId != NULL) {
    wchar_t* progKey = ClassesKey(prog_id, L"");
    wchar_t* extKey = ClassesKey(extension, L"");
    wchar_t* withKey = ClassesKey(extension, L"\\OpenWithProgids");
    if (progKey != NULL) RegDeleteTreeW(root, progKey);
    if (withKey != NULL && RegOpenKeyExW(root, withKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
      RegDeleteValueW(key, wideId);
      RegCloseKey(key);
    }
    if (extKey != NULL && RegOpenKeyExW(root, extKey, 0, KEY_READ | KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
      wchar_t* holder = EntryValue(key, L"");
      if (holder != NULL && _wcsicmp(holder, wideId) == 0) RegDeleteValueW(key, NULL);
      free(holder);
      RegCloseKey(key);
    }
    /* The extension's own keys go when nothing is left in them. */
    if (withKey != NULL) RegDeleteKeyW(root, withKey);
    if (extKey != NULL) RegDeleteKeyW(root, extKey);
    Log("removed the file type %s (%s)", extension, prog_id);
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, NULL, NULL);
    free(progKey);
    free(extKey);
    free(withKey);
  } else {
    Log("the file type %s (%s) is not this installation's now, and stays", extension, prog_id);
  }
  free(wideId);
  free(program);
  free(command);
  free(commandKey);
}

void RemoveListedExtras(const InstalledList* list, const wchar_t* installed) {
  for (size_t i = 0; i < list->extra_count; ++i) {
    const char* line = list->extras[i];
    wchar_t* name = NULL;
    if (strncmp(line, "link=", 5) == 0 || strncmp(line, "desktop=", 8) == 0) {
      const int desktop = line[0] == 'd';
      name = WideOf(line + (desktop ? 8 : 5));
      if (name != NULL) RemoveListedLink(list->elevated, desktop, name, installed);
    } else if (strncmp(line, "type=", 5) == 0) {
      RemoveListedType(list->elevated, line + 5, installed);
    }
    free(name);
  }
}

/* --- removing a listed installation: the uninstaller's and an upgrade's move alike ---------- */

/* The log names what the restart removes, as the user would look for it (without \\?\). */
static void LogLeftForRestart(const char* what, const wchar_t* path) {
  LogWide(what, wexo_plain_path_w(path));
}

/* Removes one installed file below root; one in use goes at the next restart. 0 when it stays. */
static int RemoveInstalled(const WalkRoot* root, const wchar_t* relative, int* restart) {
  const WalkResult result = RemoveBelow(root, relative, 0);
  if (result == WALK_OK || result == WALK_ABSENT) return 1;
  if (result == WALK_LINK) {
    LogWide("not removed, a link or a name of another kind on the way (left as it is): ", relative);
    return 0;
  }
  const DWORD code = GetLastError();
  /* Just reached from the held target, so the name is the installed file's. */
  wchar_t* path = JoinPath(root->path, relative);
  if (path != NULL && (code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED) &&
      MoveFileExW(path, NULL, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    *restart = 1;
    LogLeftForRestart("left for the restart: ", path);
    free(path);
    return 1;
  }
  free(path);
  char* name = Utf8Of(relative);
  Log("cannot remove %s (error %lu)", name != NULL ? name : "?", (unsigned long)code);
  free(name);
  return 0;
}

/* A folder that a file left for the restart keeps goes at the restart too, after its files (the
 * system works through its list in order); one that the user's files keep stays then as now, since
 * the system removes only an empty folder. The folder was just reached from the held target. */
void LeaveFolderForRestart(const wchar_t* root, const wchar_t* relative) {
  wchar_t* path = relative != NULL ? JoinPath(root, relative) : _wcsdup(root);
  if (path != NULL && MoveFileExW(path, NULL, MOVEFILE_DELAY_UNTIL_REBOOT))
    LogLeftForRestart("folder left for the restart: ", path);
  free(path);
}

/* The shortcut is found again from the known folder and the product's name, never from a path
 * in the list, which anybody who can write the folder can edit; only a plain file goes. */
static void RemoveShortcut(const InstalledList* list, const wchar_t* installed, const wchar_t* keep,
                           int* restart) {
  wchar_t* link = ShortcutPath(list->elevated, list->product != NULL ? list->product : "");
  wchar_t* name = link != NULL ? wcsrchr(link, L'\\') : NULL;
  if (name != NULL && (keep != NULL ? _wcsicmp(link, keep) == 0
                                    : RegisteredElsewhere(list->elevated, list->app_id, installed))) {
    LogWide("the shortcut is a later installation's now, and stays: ", link);
  } else if (name != NULL) {
    *name++ = L'\0';
    wchar_t* folder = LongForm(link);
    WalkRoot root;
    if (folder != NULL && OpenWalkRoot(folder, &root) == WALK_OK) {
      if (RemoveInstalled(&root, name, restart)) LogWide("removed the shortcut ", name);
      CloseWalkRoot(&root);
    }
    free(folder);
  }
  free(link);
}

int RemoveListed(const WalkRoot* root, const wchar_t* folder, const InstalledList* list, REGSAM view,
                 const wchar_t* keep_shortcut, int* restart) {
  int ok = 1;
  for (size_t i = 0; i < list->file_count; ++i) {
    if (_wcsicmp(list->files[i], SETUP_UNINSTALLER_NAME) == 0 ||
        _wcsicmp(list->files[i], SETUP_LIST_NAME) == 0)
      continue;
    ok = RemoveInstalled(root, list->files[i], restart) && ok;
  }
  /* Deepest first; a folder the user put files in stays, with them. */
  for (size_t i = list->folder_count; i-- > 0;) {
    const WalkResult result = RemoveBelow(root, list->folders[i], 1);
    if (result == WALK_LINK) {
      LogWide("not removed, a link or a name of another kind on the way (left as it is): ", list->folders[i]);
      ok = 0;
    } else if (result == WALK_FAILED && *restart) {
      LeaveFolderForRestart(root->path, list->folders[i]);
    }
  }
  RemoveShortcut(list, folder, keep_shortcut, restart);
  RemoveListedExtras(list, folder);
  /* The entry and the list stay while files do: the uninstall can be run again once the reason is
   * gone, and the program is still listed as installed. The entry goes only when it still names
   * this folder: a later installation elsewhere keeps its own. */
  if (ok) {
    RemoveEntryOf(list->elevated, view, list->app_id, folder);
    ok = RemoveInstalled(root, SETUP_LIST_NAME, restart);
  }
  return ok;
}
