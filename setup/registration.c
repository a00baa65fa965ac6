/* What makes the installed folder an installed program: the uninstaller and its list in the
 * target, the Start menu shortcut, and the uninstall entry Windows lists programs from. The list
 * is UTF-8 text, one fact a line:
 *   wexo-uninstall 1
 *   root=HKCU | HKLM        app=<application id>       product=<name>
 *   shortcut=<full path of the .lnk, or nothing>   for people; the uninstaller finds the
 *                           shortcut again from the Programs folder and product=, never from here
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


HKEY RegistryRoot(int elevated) { return elevated ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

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

static wchar_t* ReadString(HKEY key, const wchar_t* name) {
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, name, NULL, &type, NULL, &size) != ERROR_SUCCESS || type != REG_SZ) return NULL;
  wchar_t* value = (wchar_t*)calloc(size / sizeof(wchar_t) + 2, sizeof(wchar_t));
  if (value != NULL && RegQueryValueExW(key, name, NULL, &type, (BYTE*)value, &size) != ERROR_SUCCESS) {
    free(value);
    value = NULL;
  }
  return value;
}

/* One value of the uninstall entry of app_id; null when there is none (or it is empty). */
static wchar_t* RegisteredValue(int elevated, const char* app_id, const wchar_t* value) {
  wchar_t* name = UninstallKey(app_id);
  HKEY key;
  wchar_t* text = NULL;
  if (name != NULL && RegOpenKeyExW(RegistryRoot(elevated), name, 0, KEY_READ, &key) == ERROR_SUCCESS) {
    text = ReadString(key, value);
    RegCloseKey(key);
    if (text != NULL && text[0] == L'\0') {
      free(text);
      text = NULL;
    }
  }
  free(name);
  return text;
}

wchar_t* RegisteredLocation(int elevated, const char* app_id) {
  return RegisteredValue(elevated, app_id, L"InstallLocation");
}

int SameFolder(const wchar_t* a, const wchar_t* b) {
  if (a == NULL || b == NULL) return 0;
  if (wcsncmp(a, L"\\\\?\\", 4) == 0) a += 4;
  if (wcsncmp(b, L"\\\\?\\", 4) == 0) b += 4;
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
    return 1;
  }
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
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, NULL);
  if (h == INVALID_HANDLE_VALUE) return NULL;
  LARGE_INTEGER size;
  char* text = NULL;
  if (GetFileSizeEx(h, &size) && size.QuadPart < 256 * 1024 * 1024) {
    text = (char*)malloc((size_t)size.QuadPart + 1);
    DWORD got = 0;
    if (text != NULL && ReadFile(h, text, (DWORD)size.QuadPart, &got, NULL) && got == size.QuadPart) {
      text[got] = '\0';
    } else {
      free(text);
      text = NULL;
    }
  }
  CloseHandle(h);
  if (text != NULL && strncmp(text, "wexo-uninstall 1\r\n", 18) != 0) {
    free(text);
    text = NULL;
  }
  return text;
}

static int ParseList(char* text, InstalledList* list) {
  memset(list, 0, sizeof *list);
  for (char* line = strtok(text, "\r\n"); line != NULL; line = strtok(NULL, "\r\n")) {
    int ok = 1;
    if (strncmp(line, "F ", 2) == 0) ok = AddName(&list->files, &list->file_count, line + 2);
    else if (strncmp(line, "D ", 2) == 0) ok = AddName(&list->folders, &list->folder_count, line + 2);
    else if (strncmp(line, "root=", 5) == 0) list->elevated = strcmp(line + 5, "HKLM") == 0;
    else if (strncmp(line, "app=", 4) == 0) list->app_id = _strdup(line + 4);
    else if (strncmp(line, "product=", 8) == 0) list->product = _strdup(line + 8);
    else if (strncmp(line, "ask=", 4) == 0) list->ask = WideOf(line + 4);
    else if (strncmp(line, "removed=", 8) == 0) list->removed = WideOf(line + 8);
    else if (strncmp(line, "shortcut=", 9) == 0 && line[9] != '\0') list->shortcut = WideOf(line + 9);
    if (!ok) return 0;
  }
  return 1;
}

int ReadList(const wchar_t* folder, InstalledList* list) {
  wchar_t* path = JoinPath(folder, SETUP_LIST_NAME);
  char* text = path != NULL ? ReadListText(path) : NULL;
  free(path);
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

/* The registered installation of this id, when there is one: the same publisher, and no higher
 * version than this one, unless allowed. */
static int CheckRegistered(Setup* setup) {
  const wexo_product* product = setup->product;
  wchar_t* publisher = RegisteredValue(setup->elevated, product->app_id, L"Publisher");
  wchar_t* version = RegisteredValue(setup->elevated, product->app_id, L"DisplayVersion");
  char* publisherText = publisher != NULL ? Utf8Of(publisher) : NULL;
  char* versionText = version != NULL ? Utf8Of(version) : NULL;
  char text[512];
  int ok = 1;
  if (publisherText != NULL && strcmp(publisherText, product->publisher) != 0) {
    snprintf(text, sizeof text, "%s is installed here by another publisher (%s, not %s)", product->name, publisherText,
             product->publisher);
    ok = AskConsent(setup, SETUP_ALLOW_PUBLISHER, "/ALLOWPUBLISHER", text);
  }
  if (ok && versionText != NULL && CompareVersions(versionText, product->version) > 0) {
    snprintf(text, sizeof text, "a higher version of %s is installed (%s; this is %s)", product->name, versionText,
             product->version);
    ok = AskConsent(setup, SETUP_ALLOW_DOWNGRADE, "/ALLOWDOWNGRADE", text);
  }
  free(publisher);
  free(version);
  free(publisherText);
  free(versionText);
  return ok;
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
    wchar_t* registered = RegisteredLocation(setup->elevated, product->app_id);
    const int same = list.app_id != NULL && strcmp(list.app_id, product->app_id) == 0;
    /* The list is a file anybody who can write the folder can edit: it is this product's earlier
     * installation only when the registry, written by the installation itself, says so too. */
    if (!same) {
      snprintf(text, sizeof text, "%s holds another installation (%s, application id %s): choose another folder",
               shown != NULL ? shown : "the folder", list.product != NULL ? list.product : "?",
               list.app_id != NULL ? list.app_id : "?");
      status = SETUP_EXIT_FAILED;
    } else if (!SameFolder(registered, setup->target)) {
      char* where = registered != NULL ? Utf8Of(registered) : NULL;
      snprintf(text, sizeof text, "%s holds an installation of %s that is not the registered one (%s): choose another folder",
               shown != NULL ? shown : "the folder", product->name, where != NULL ? where : "none is registered");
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
    free(registered);
    FreeList(&list);
    if (status != SETUP_EXIT_OK) Fail(setup, "%s", text);
  } else if (HoldsFiles(setup->long_target)) {
    snprintf(text, sizeof text, "%s already holds files of no installation of %s; they are left as they are",
             shown != NULL ? shown : "the folder", product->name);
    if (!AskConsent(setup, SETUP_ALLOW_NONEMPTY, "/ALLOWNONEMPTY", text))
      status = setup->failed ? SETUP_EXIT_FAILED : SETUP_EXIT_CANCELLED;
  }
  if (status == SETUP_EXIT_OK && !CheckRegistered(setup)) status = setup->failed ? SETUP_EXIT_FAILED : SETUP_EXIT_CANCELLED;
  free(shown);
  return status;
}

typedef struct Text {
  char* bytes;
  size_t length, room;
} Text;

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

static int WriteTemp(Setup* setup, const void* bytes, size_t size, wchar_t** temp) {
  HANDLE h = CreateTempIn(setup->long_target, temp);
  DWORD written = 0;
  if (h == INVALID_HANDLE_VALUE) {
    Fail(setup, "cannot write in the target folder");
    return 0;
  }
  const int ok = WriteFile(h, bytes, (DWORD)size, &written, NULL) && written == size;
  CloseHandle(h);
  if (!ok) {
    DeleteFileW(*temp);
    Fail(setup, "cannot write the uninstaller's list");
  }
  return ok;
}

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
  for (char* p = utf8; p != NULL && *p != '\0'; ++p)
    if (*p == '\r' || *p == '\n') *p = ' ';
  return utf8;
}

static int WriteList(Setup* setup, const wchar_t* shortcut) {
  Text t = {0};
  char* link = Utf8Of(shortcut != NULL ? shortcut : L"");
  char* ask = ListText(setup, TEXT_UNINSTALL_ASK);
  char* removed = ListText(setup, TEXT_UNINSTALLED);
  int ok = link != NULL && ask != NULL && removed != NULL && Append(&t, "wexo-uninstall 1", "") &&
           Append(&t, "ask=", ask) && Append(&t, "removed=", removed) &&
           Append(&t, "root=", setup->elevated ? "HKLM" : "HKCU") && Append(&t, "app=", setup->product->app_id) &&
           Append(&t, "product=", setup->product->name) && Append(&t, "shortcut=", link);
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
  HANDLE h = n > 0 && n < sizeof self / sizeof self[0] ? CreateTempIn(setup->long_target, &temp) : INVALID_HANDLE_VALUE;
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
  if (FAILED(SHGetKnownFolderPath(elevated ? &FOLDERID_CommonPrograms : &FOLDERID_Programs, KF_FLAG_CREATE, NULL,
                                  &folder)))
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

static int SaveShortcut(const wchar_t* link, const wchar_t* program, const wchar_t* folder) {
  IShellLinkW* shell = NULL;
  IPersistFile* file = NULL;
  HRESULT hr = CoCreateInstance(&CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, &IID_IShellLinkW, (void**)&shell);
  if (SUCCEEDED(hr)) hr = IShellLinkW_SetPath(shell, program);
  if (SUCCEEDED(hr)) hr = IShellLinkW_SetWorkingDirectory(shell, folder);
  if (SUCCEEDED(hr)) hr = IShellLinkW_QueryInterface(shell, &IID_IPersistFile, (void**)&file);
  if (SUCCEEDED(hr)) hr = IPersistFile_Save(file, link, TRUE);
  if (file != NULL) IPersistFile_Release(file);
  if (shell != NULL) IShellLinkW_Release(shell);
  return SUCCEEDED(hr);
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
  int ok = target != NULL && link != NULL;
  if (ok && GetFileAttributesW(link) != INVALID_FILE_ATTRIBUTES) {
    /* Another program's shortcut of the same name comes back on rollback. */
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
  } else if (ok) {
    ok = RecordAction(setup, ACTION_FILE_CREATED, link, NULL);
  }
  if (ok) ok = SaveShortcut(link, target, setup->target);
  if (!ok) Fail(setup, "cannot make the Start menu shortcut");
  else LogWide("shortcut: ", link);
  free(target);
  free(program);
  if (ok) *made = link;
  else free(link);
  return ok;
}

/* --- the uninstall entry --------------------------------------------------------------------------- */

static int SetString(HKEY key, const wchar_t* name, const wchar_t* value) {
  return RegSetValueExW(key, name, 0, REG_SZ, (const BYTE*)value, (DWORD)((wcslen(value) + 1) * sizeof *value)) ==
         ERROR_SUCCESS;
}

static int SetNumber(HKEY key, const wchar_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, (const BYTE*)&value, sizeof value) == ERROR_SUCCESS;
}

static int WriteEntry(Setup* setup) {
  wchar_t* keyName = UninstallKey(setup->product->app_id);
  if (keyName == NULL) {
    Fail(setup, "the installer's application id cannot name an uninstall entry");
    return 0;
  }
  HKEY key;
  DWORD disposition = 0;
  if (RegCreateKeyExW(RegistryRoot(setup->elevated), keyName, 0, NULL, 0, KEY_WRITE, NULL, &key, &disposition) !=
      ERROR_SUCCESS) {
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
  int ok = name != NULL && version != NULL && publisher != NULL && uninstaller != NULL && loud != NULL && quiet != NULL;
  if (ok) {
    swprintf(loud, room, L"\"%ls\" /UNINSTALL", uninstaller);
    swprintf(quiet, room, L"\"%ls\" /UNINSTALL /NB-", uninstaller);
    const uint64_t kib = (setup->total_bytes + 1023) / 1024;
    ok = SetString(key, L"DisplayName", name) && SetString(key, L"DisplayVersion", version) &&
         SetString(key, L"Publisher", publisher) && SetString(key, L"InstallLocation", setup->target) &&
         SetString(key, L"DisplayIcon", icon != NULL ? icon : uninstaller) && SetString(key, L"UninstallString", loud) &&
         SetString(key, L"QuietUninstallString", quiet) &&
         SetNumber(key, L"EstimatedSize", kib > 0xFFFFFFFFu ? 0xFFFFFFFFu : (DWORD)kib) &&
         SetNumber(key, L"NoModify", 1) && SetNumber(key, L"NoRepair", 1);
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

int Register(Setup* setup) {
  wchar_t* shortcut = NULL;
  const int ok = CopyUninstaller(setup) && MakeShortcut(setup, &shortcut) && WriteList(setup, shortcut) &&
                 WriteEntry(setup);
  free(shortcut);
  return ok;
}
