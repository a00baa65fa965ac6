/* The setup window: one small window, DPI-aware and themed through the program's manifest, with
 * up to four pages: the license (when packed with one: accepted before Next), the folder (the
 * scope choice when packed with it, Browse, the space it takes and has, the desktop shortcut,
 * Install, Cancel), the progress (bytes, current file, Cancel) and the end (optionally starting
 * the program). The installation runs on a thread of its own; the
 * window reads its progress on a timer and answers its in-use questions. Control ids are stable so
 * that tests can find them: */
#include "setup.h"

#include <commctrl.h>
#include <richedit.h>
#include <shellapi.h>

#include <shlobj.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include "wexo_system_library.h"

enum {
  ID_WELCOME = 100,
  ID_FOLDER_LABEL = 101,
  ID_FOLDER = 102,
  ID_BROWSE = 103,
  ID_STATUS = 104,
  ID_PROGRESS = 105,
  ID_BYTES = 106,
  ID_CURRENT = 107,
  ID_START = 108,
  ID_LICENSE_INTRO = 109,
  ID_LICENSE = 110,
  ID_ACCEPT = 111,
  ID_DESKTOP = 112,
  ID_SPACE = 113,
  ID_SCOPE_USER = 114,
  ID_SCOPE_MACHINE = 115,
  /* IDOK (1): Next, Install, then Finish; IDCANCEL (2): Cancel. */
  WM_INSTALL_DONE = WM_APP + 1,
  WM_IN_USE = WM_APP + 2,
  TIMER_PROGRESS = 1
};

typedef struct Window {
  Setup* setup;
  HWND hwnd;
  HFONT font;
  int dpi;
  int page; /* PAGE_... */
  int status;
  int has_license, has_scope, has_desktop;
  wchar_t* default_folder; /* what the field held for the scope shown, to follow a change of scope */
  HANDLE thread;
  int finish_x; /* where Finish stands alone on the last page (pixels) */
} Window;

enum { PAGE_LICENSE, PAGE_FOLDER, PAGE_PROGRESS, PAGE_DONE };

/* Layout numbers are written for 96 dpi and scaled here with rounding: a width of 84 becomes 126
   at 144 dpi. */
static int Scale(const Window* w, int value) { return MulDiv(value, w->dpi, 96); }

/* The caller owns the result. A missing text becomes an empty string, so NULL comes back only when
   even that copy cannot be allocated. */
static wchar_t* Text(const Window* w, int id, const char* a1, const char* a2, const char* a3) {
  wchar_t* t = SetupText(w->setup->installer, id, a1, a2, a3);
  return t != NULL ? t : _wcsdup(L"");
}

static HWND Control(Window* w, const wchar_t* cls, int id, DWORD style, int x, int y, int width, int height,
                    wchar_t* text) {
  HWND c = CreateWindowExW(wcscmp(cls, L"Edit") == 0 ? WS_EX_CLIENTEDGE : 0, cls, text != NULL ? text : L"",
                           WS_CHILD | style, Scale(w, x), Scale(w, y), Scale(w, width), Scale(w, height),
                           w->hwnd, (HMENU)(INT_PTR)id, GetModuleHandleW(NULL), NULL);
  SendMessageW(c, WM_SETFONT, (WPARAM)w->font, FALSE);
  free(text);
  return c;
}

static void Show(Window* w, int id, int visible) {
  ShowWindow(GetDlgItem(w->hwnd, id), visible ? SW_SHOW : SW_HIDE);
}

/* Frees text as Control does; pass only heap strings, never a literal or a local buffer. */
static void SetText(Window* w, int id, wchar_t* text) {
  SetDlgItemTextW(w->hwnd, id, text != NULL ? text : L"");
  free(text);
}

static void ShowPage(Window* w, int page) {
  w->page = page;
  const int folder = page == PAGE_FOLDER;
  Show(w, ID_LICENSE_INTRO, page == PAGE_LICENSE);
  Show(w, ID_LICENSE, page == PAGE_LICENSE);
  Show(w, ID_ACCEPT, page == PAGE_LICENSE);
  Show(w, ID_WELCOME, folder);
  Show(w, ID_SCOPE_USER, folder && w->has_scope);
  Show(w, ID_SCOPE_MACHINE, folder && w->has_scope);
  Show(w, ID_FOLDER_LABEL, folder);
  Show(w, ID_FOLDER, folder);
  Show(w, ID_BROWSE, folder);
  Show(w, ID_SPACE, folder);
  Show(w, ID_DESKTOP, folder && w->has_desktop);
  Show(w, ID_STATUS, page >= PAGE_PROGRESS);
  Show(w, ID_PROGRESS, page == PAGE_PROGRESS);
  Show(w, ID_BYTES, page == PAGE_PROGRESS);
  Show(w, ID_CURRENT, page == PAGE_PROGRESS);
  Show(w, ID_START, page == PAGE_DONE && w->setup->product->start_menu[0] != '\0');
  Show(w, IDOK, page != PAGE_PROGRESS);
  Show(w, IDCANCEL, page != PAGE_DONE);
  const wexo_product* product = w->setup->product;
  if (page == PAGE_LICENSE) {
    SetText(w, IDOK, Text(w, TEXT_NEXT, NULL, NULL, NULL));
    EnableWindow(GetDlgItem(w->hwnd, IDOK), IsDlgButtonChecked(w->hwnd, ID_ACCEPT) == BST_CHECKED);
  }
  if (folder) {
    SetText(w, IDOK, Text(w, TEXT_INSTALL, NULL, NULL, NULL));
    EnableWindow(GetDlgItem(w->hwnd, IDOK), TRUE);
  }
  if (page == PAGE_PROGRESS) SetText(w, ID_STATUS, Text(w, TEXT_INSTALLING, product->name, NULL, NULL));
  if (page == PAGE_DONE) {
    SetText(w, ID_STATUS,
            Text(w, w->status == SETUP_EXIT_RESTART ? TEXT_RESTART : TEXT_DONE, product->name, NULL, NULL));
    SetText(w, IDOK, Text(w, TEXT_FINISH, NULL, NULL, NULL));
    /* Alone on the last page, Finish takes Cancel's corner. */
    RECT ok;
    GetWindowRect(GetDlgItem(w->hwnd, IDOK), &ok);
    MapWindowPoints(NULL, w->hwnd, (POINT*)&ok, 2);
    SetWindowPos(GetDlgItem(w->hwnd, IDOK), NULL, w->finish_x, ok.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SendMessageW(w->hwnd, DM_SETDEFID, IDOK, 0);
  }
  SetFocus(GetDlgItem(w->hwnd, page == PAGE_PROGRESS ? IDCANCEL
                               : page == PAGE_LICENSE && !IsWindowEnabled(GetDlgItem(w->hwnd, IDOK))
                                   ? ID_ACCEPT
                                   : IDOK));
}

/* The size text takes in the window's font: wrapped to width when width > 0, else on one line. */
static SIZE Measure(const Window* w, const wchar_t* text, int width) {
  HDC dc = GetDC(w->hwnd);
  HGDIOBJ old = SelectObject(dc, w->font);
  RECT r = {0, 0, width > 0 ? width : 0, 0};
  DrawTextW(dc, text, -1, &r, DT_CALCRECT | (width > 0 ? DT_WORDBREAK : DT_SINGLELINE));
  SelectObject(dc, old);
  ReleaseDC(w->hwnd, dc);
  SIZE size = {r.right - r.left, r.bottom - r.top};
  return size;
}

static SIZE MeasureControl(const Window* w, int id, int width) {
  wchar_t text[1024];
  GetDlgItemTextW(w->hwnd, id, text, sizeof text / sizeof text[0]);
  return Measure(w, text, width);
}

static SIZE MeasureText(const Window* w, int textId, const char* a1, int width) {
  wchar_t* text = Text(w, textId, a1, NULL, NULL);
  const SIZE size = Measure(w, text, width);
  free(text);
  return size;
}

static SIZE MeasureText2(const Window* w, int textId, const char* a1, const char* a2, int width) {
  wchar_t* text = Text(w, textId, a1, a2, NULL);
  const SIZE size = Measure(w, text, width);
  free(text);
  return size;
}

static void Place(Window* w, int id, int x, int y, int width, int height) {
  SetWindowPos(GetDlgItem(w->hwnd, id), NULL, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

static int Max(int a, int b) { return a > b ? a : b; }

/* A check box or a radio button: its text beside its box, wrapped when it is longer than the line.
 * Returns the height it takes. */
static int PlaceCheck(Window* w, int id, int x, int y, int width, int box) {
  const int line = Measure(w, L"Ag", 0).cy;
  const SIZE text = MeasureControl(w, id, width - box);
  const int height = Max(Scale(w, 22), text.cy + Scale(w, 4));
  HWND c = GetDlgItem(w->hwnd, id);
  if (text.cy > line) SetWindowLongPtrW(c, GWL_STYLE, GetWindowLongPtrW(c, GWL_STYLE) | BS_MULTILINE);
  Place(w, id, x, y, width, height);
  return height;
}

/* Every control is as large as its text in this language and this font, the window as large as its
 * tallest page: a translation longer than the English one wraps or widens its control instead of
 * being cut off or running into the next. */
static void Layout(Window* w) {
  const wexo_product* product = w->setup->product;
  const int margin = Scale(w, 16), top = Scale(w, 14), gap = Scale(w, 8), inner = Scale(w, 440) - 2 * margin;
  const int line = Measure(w, L"Ag", 0).cy;
  const int pad = Scale(w, 24), minButton = Scale(w, 84),
            buttonHeight = Max(Scale(w, 26), line + Scale(w, 10));

  const int box = GetSystemMetrics(SM_CXMENUCHECK) + Scale(w, 6);
  int bottom = 0;

  /* The license page: its text scrolls in a box of a fixed size. */
  int y = top;
  if (w->has_license) {
    const int intro = MeasureControl(w, ID_LICENSE_INTRO, inner).cy;
    Place(w, ID_LICENSE_INTRO, margin, y, inner, intro);
    y += intro + Scale(w, 8);
    Place(w, ID_LICENSE, margin, y, inner, Scale(w, 170));
    y += Scale(w, 170) + Scale(w, 8);
    y += PlaceCheck(w, ID_ACCEPT, margin, y, inner, box);
    bottom = Max(bottom, y);
  }

  /* The folder page. */
  y = top;
  const int welcome = MeasureControl(w, ID_WELCOME, inner).cy;
  Place(w, ID_WELCOME, margin, y, inner, welcome);
  y += welcome + Scale(w, 12);
  if (w->has_scope) {
    y += PlaceCheck(w, ID_SCOPE_USER, margin, y, inner, box) + Scale(w, 2);
    y += PlaceCheck(w, ID_SCOPE_MACHINE, margin, y, inner, box) + Scale(w, 10);
  }
  const int label = MeasureControl(w, ID_FOLDER_LABEL, inner).cy;
  Place(w, ID_FOLDER_LABEL, margin, y, inner, label);
  y += label + Scale(w, 4);
  const int browse = Max(minButton, MeasureControl(w, ID_BROWSE, 0).cx + pad);
  const int row = Max(Scale(w, 24), line + Scale(w, 8));
  Place(w, ID_FOLDER, margin, y, inner - browse - gap, row);
  Place(w, ID_BROWSE, margin + inner - browse, y - 1, browse, row + 2);
  y += row + Scale(w, 6);
  /* As tall as the line with the largest numbers it will show. */
  const int space = Max(MeasureText2(w, TEXT_SPACE, "99,999,999.9", "99,999,999.9", inner).cy,
                        MeasureText2(w, TEXT_SPACE_UNKNOWN, "99,999,999.9", NULL, inner).cy);
  Place(w, ID_SPACE, margin, y, inner, space);
  y += space;
  if (w->has_desktop) y += Scale(w, 8) + PlaceCheck(w, ID_DESKTOP, margin, y + Scale(w, 8), inner, box);
  bottom = Max(bottom, y);

  /* The status line of the progress page and the last one is as tall as the tallest of its texts. */
  const int status = Max(MeasureText(w, TEXT_INSTALLING, product->name, inner).cy,
                         Max(MeasureText(w, TEXT_DONE, product->name, inner).cy,
                             MeasureText(w, TEXT_RESTART, product->name, inner).cy));
  Place(w, ID_STATUS, margin, top, inner, status);
  y = top + status + gap;
  Place(w, ID_PROGRESS, margin, y, inner, Scale(w, 18));
  y += Scale(w, 18) + Scale(w, 6);
  Place(w, ID_BYTES, margin, y, inner, line);
  y += line + Scale(w, 2);
  Place(w, ID_CURRENT, margin, y, inner, line);
  bottom = Max(bottom, y + line);

  y = top + status + Scale(w, 14);
  const int startHeight = PlaceCheck(w, ID_START, margin, y, inner, box);
  if (product->start_menu[0] != '\0') bottom = Max(bottom, y + startHeight);

  /* The buttons under the tallest page; Install's button says Finish on the last page. */
  const int buttons = Max(Scale(w, 140), bottom + Scale(w, 24));
  const int cancel = Max(minButton, MeasureControl(w, IDCANCEL, 0).cx + pad);
  const int ok = Max(
      minButton, Max(MeasureText(w, TEXT_INSTALL, NULL, 0).cx,
                     Max(MeasureText(w, TEXT_NEXT, NULL, 0).cx, MeasureText(w, TEXT_FINISH, NULL, 0).cx)) +
                     pad);
  w->finish_x = margin + inner - ok;
  Place(w, IDCANCEL, margin + inner - cancel, buttons, cancel, buttonHeight);
  Place(w, IDOK, margin + inner - cancel - gap - ok, buttons, ok, buttonHeight);

  const DWORD style = (DWORD)GetWindowLongPtrW(w->hwnd, GWL_STYLE);
  RECT r = {0, 0, Scale(w, 440), buttons + buttonHeight + Scale(w, 14)};
  AdjustWindowRectEx(&r, style, FALSE, (DWORD)GetWindowLongPtrW(w->hwnd, GWL_EXSTYLE));
  SetWindowPos(w->hwnd, NULL, 0, 0, r.right - r.left, r.bottom - r.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

/* The license as the edit box shows it: lines broken by CR LF, whatever the file used. */
static wchar_t* PlainLicense(const wexo_product* product) {
  wchar_t* text = WideOf(product->license);
  const size_t n = text != NULL ? wcslen(text) : 0;
  wchar_t* shown = text != NULL ? (wchar_t*)malloc((2 * n + 1) * sizeof *shown) : NULL;
  size_t k = 0;
  for (size_t i = 0; shown != NULL && i < n; ++i) {
    if (text[i] == L'\n' && (i == 0 || text[i - 1] != L'\r')) shown[k++] = L'\r';
    shown[k++] = text[i];
  }
  if (shown != NULL) shown[k] = L'\0';
  free(text);
  return shown;
}

typedef struct LicenseStream {
  const char* bytes;
  size_t left;
} LicenseStream;

static DWORD CALLBACK ReadLicense(DWORD_PTR data, LPBYTE out, LONG room, LONG* got) {
  LicenseStream* stream = (LicenseStream*)data;
  const size_t n = stream->left < (size_t)room ? stream->left : (size_t)room;
  memcpy(out, stream->bytes, n);
  stream->bytes += n;
  stream->left -= n;
  *got = (LONG)n;
  return 0;
}

/* An RTF license in a rich edit box (riched20 from System32, as it is no KnownDLL); plain text,
 * or RTF where the box cannot be had, in an edit box. */
static void BuildLicense(Window* w) {
  const wexo_product* product = w->setup->product;
  const int rtf = product->license_size >= 5 && memcmp(product->license, "{\\rtf", 5) == 0;
  const DWORD style = WS_CHILD | WS_TABSTOP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL;
  HWND box = NULL;
  if (rtf && wexo_system_library(L"riched20.dll") != NULL)
    box = CreateWindowExW(WS_EX_CLIENTEDGE, L"RichEdit20W", L"", style, 0, 0, 0, 0, w->hwnd,
                          (HMENU)(INT_PTR)ID_LICENSE, GetModuleHandleW(NULL), NULL);
  if (box != NULL) {
    SendMessageW(box, WM_SETFONT, (WPARAM)w->font, FALSE);
    LicenseStream stream = {product->license, product->license_size};
    EDITSTREAM edit = {(DWORD_PTR)&stream, 0, ReadLicense};
    SendMessageW(box, EM_STREAMIN, SF_RTF, (LPARAM)&edit);
    return;
  }
  Control(w, L"Edit", ID_LICENSE, style, 0, 0, 0, 0, PlainLicense(product));
}

static void Build(Window* w) {
  const wexo_product* product = w->setup->product;
  NONCLIENTMETRICSW metrics;
  memset(&metrics, 0, sizeof metrics);
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  metrics.lfMessageFont.lfHeight = -MulDiv(9, w->dpi, 72);
  w->font = CreateFontIndirectW(&metrics.lfMessageFont);
  /* Each control gets its place from Layout, once it holds its text. The check boxes and radio
   * buttons are ticked by the window itself, on their command, so that a click sent to them acts as
   * a click of the mouse does. */
  if (w->has_license) {
    Control(w, L"Static", ID_LICENSE_INTRO, 0, 0, 0, 0, 0,
            Text(w, TEXT_LICENSE_INTRO, product->name, NULL, NULL));
    BuildLicense(w);
    Control(w, L"Button", ID_ACCEPT, WS_TABSTOP | BS_CHECKBOX, 0, 0, 0, 0,
            Text(w, TEXT_ACCEPT, NULL, NULL, NULL));
  }
  Control(w, L"Static", ID_WELCOME, WS_VISIBLE, 0, 0, 0, 0,
          Text(w, TEXT_WELCOME, product->name, product->version, product->publisher));
  if (w->has_scope) {
    Control(w, L"Button", ID_SCOPE_USER, WS_TABSTOP | WS_GROUP | BS_RADIOBUTTON, 0, 0, 0, 0,
            Text(w, TEXT_SCOPE_USER, NULL, NULL, NULL));
    Control(w, L"Button", ID_SCOPE_MACHINE, BS_RADIOBUTTON, 0, 0, 0, 0,
            Text(w, TEXT_SCOPE_MACHINE, NULL, NULL, NULL));
    CheckRadioButton(w->hwnd, ID_SCOPE_USER, ID_SCOPE_MACHINE,
                     w->setup->elevated ? ID_SCOPE_MACHINE : ID_SCOPE_USER);
  }
  Control(w, L"Static", ID_FOLDER_LABEL, WS_VISIBLE, 0, 0, 0, 0, Text(w, TEXT_FOLDER, NULL, NULL, NULL));
  Control(w, L"Edit", ID_FOLDER, WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 0, 0, 0, 0, NULL);
  Control(w, L"Button", ID_BROWSE, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0,
          Text(w, TEXT_BROWSE, NULL, NULL, NULL));
  Control(w, L"Static", ID_SPACE, SS_LEFT, 0, 0, 0, 0, NULL);
  if (w->has_desktop) {
    Control(w, L"Button", ID_DESKTOP, WS_TABSTOP | BS_CHECKBOX, 0, 0, 0, 0,
            Text(w, TEXT_DESKTOP, NULL, NULL, NULL));
    CheckDlgButton(w->hwnd, ID_DESKTOP, BST_CHECKED);
  }
  Control(w, L"Static", ID_STATUS, 0, 0, 0, 0, 0, NULL);
  Control(w, PROGRESS_CLASSW, ID_PROGRESS, 0, 0, 0, 0, 0, NULL);
  Control(w, L"Static", ID_BYTES, SS_LEFT, 0, 0, 0, 0, NULL);
  Control(w, L"Static", ID_CURRENT, SS_LEFT | SS_PATHELLIPSIS, 0, 0, 0, 0, NULL);
  Control(w, L"Button", ID_START, WS_TABSTOP | BS_CHECKBOX, 0, 0, 0, 0,
          Text(w, TEXT_START_PROGRAM, product->name, NULL, NULL));
  Control(w, L"Button", IDOK, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 0, 0,
          Text(w, TEXT_INSTALL, NULL, NULL, NULL));
  Control(w, L"Button", IDCANCEL, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, 0, 0,
          Text(w, TEXT_CANCEL, NULL, NULL, NULL));
  SendDlgItemMessageW(w->hwnd, ID_PROGRESS, PBM_SETRANGE32, 0, 1000);
  CheckDlgButton(w->hwnd, ID_START, BST_CHECKED);
  Layout(w);
}

/* Cuts path back to the nearest of itself and its parents that is a folder (empty: none). */
static void NearestFolder(wchar_t* path) {
  for (;;) {
    const DWORD a = GetFileAttributesW(path);
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) break;
    wchar_t* last = wcsrchr(path, L'\\');
    if (last == NULL) {
      path[0] = L'\0';
      break;
    }
    /* "C:" alone would mean the drive's current folder: the root keeps its separator. */
    last[last > path && last[-1] == L':' && last[1] != L'\0' ? 1 : 0] = L'\0';
  }
}

static void Mebibytes(uint64_t bytes, char* out, size_t room);

/* What the folder's files take, and what the drive the chosen folder would be on has free for this
 * user (its nearest folder that exists, as the folder itself is made by the install). */
static void UpdateSpace(Window* w) {
  wchar_t* field = (wchar_t*)calloc(32768, sizeof *field);
  if (field == NULL) return;
  GetDlgItemTextW(w->hwnd, ID_FOLDER, field, 32768);
  NearestFolder(field);
  ULARGE_INTEGER free_bytes;
  const int known = field[0] != L'\0' && GetDiskFreeSpaceExW(field, &free_bytes, NULL, NULL);
  free(field);
  char need[64], have[64];
  Mebibytes(wexo_files_total_size(w->setup->files), need, sizeof need);
  if (known) Mebibytes(free_bytes.QuadPart, have, sizeof have);
  SetText(w, ID_SPACE, Text(w, known ? TEXT_SPACE : TEXT_SPACE_UNKNOWN, need, known ? have : NULL, NULL));
}

/* The scope the user chose: the installations of the id and the default folder are those of the
 * scope now; a folder the user typed stays. */
static void SetScope(Window* w, int machine) {
  Setup* setup = w->setup;
  CheckRadioButton(w->hwnd, ID_SCOPE_USER, ID_SCOPE_MACHINE, machine ? ID_SCOPE_MACHINE : ID_SCOPE_USER);
  if (setup->elevated == machine) return;
  setup->elevated = machine;
  if (!FindEarlier(setup)) return;
  wchar_t* folder = EarlierFolder(setup);
  if (folder == NULL) folder = DefaultTarget(setup);
  wchar_t field[32768];
  GetDlgItemTextW(w->hwnd, ID_FOLDER, field, sizeof field / sizeof field[0]);
  if (folder != NULL && w->default_folder != NULL && wcscmp(field, w->default_folder) == 0)
    SetDlgItemTextW(w->hwnd, ID_FOLDER, folder);
  free(w->default_folder);
  w->default_folder = folder;
}

/* For all users without administrator rights: the installer again through the elevation prompt,
 * told the choices made here; this run ends with its status. 0 when it could not be started (the
 * prompt was refused): the folder page stays. */
static int InstallElevated(Window* w, const wchar_t* folder) {
  const Setup* setup = w->setup;
  wchar_t* installer = WideOf(setup->installer_path);
  wchar_t* given = WideOf(setup->parameters);
  const size_t room = (given != NULL ? wcslen(given) : 0) + wcslen(folder) + 64;
  wchar_t* parameters = (wchar_t*)malloc(room * sizeof *parameters);
  int started = 0;
  if (installer != NULL && given != NULL && parameters != NULL) {
    swprintf(parameters, room, L"%ls /ALLUSERS /ELEVATED%ls \"/DIR=%ls\"", given,
             setup->desktop ? L"" : L" /DESKTOP=0", folder);
    SHELLEXECUTEINFOW run;
    memset(&run, 0, sizeof run);
    run.cbSize = sizeof run;
    run.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    run.hwnd = w->hwnd;
    run.lpVerb = L"runas";
    run.lpFile = installer;
    run.lpParameters = parameters;
    run.nShow = SW_SHOWNORMAL;
    Log("asking for administrator rights to install for all users");
    /* The elevated run writes on in the same log. */
    CloseLog();
    if (ShellExecuteExW(&run) && run.hProcess != NULL) {
      started = 1;
      ShowWindow(w->hwnd, SW_HIDE);
      DWORD code = SETUP_EXIT_FAILED;
      WaitForSingleObject(run.hProcess, INFINITE);
      if (GetExitCodeProcess(run.hProcess, &code)) w->status = (int)code;
      CloseHandle(run.hProcess);
    } else {
      OpenLog(setup->log, 1);
      Log("the elevated installer was not started (error %lu)", (unsigned long)GetLastError());
    }
  }
  free(installer);
  free(given);
  free(parameters);
  return started;
}

/* The folder the dialog opens at: the one the field names, less the application's own folder that
 * Browse adds, or the nearest of its parents that exists, so that the user starts where the
 * installation would go instead of at the Desktop. */
static wchar_t* BrowseStart(Window* w) {
  wchar_t* field = (wchar_t*)calloc(32768, sizeof *field);
  if (field == NULL) return NULL;
  GetDlgItemTextW(w->hwnd, ID_FOLDER, field, 32768);
  wchar_t* name = WideOf(w->setup->product->folder_name);
  size_t n = wcslen(field);
  while (n > 3 && field[n - 1] == L'\\') field[--n] = L'\0';
  wchar_t* last = wcsrchr(field, L'\\');
  if (last != NULL && name != NULL && _wcsicmp(last + 1, name) == 0) *last = L'\0';
  free(name);
  NearestFolder(field);
  return field;
}

static int CALLBACK BrowseEvent(HWND dialog, UINT message, LPARAM lp, LPARAM data) {
  (void)lp;
  const wchar_t* start = (const wchar_t*)data;
  if (message == BFFM_INITIALIZED && start != NULL && start[0] != L'\0')
    SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, (LPARAM)start);
  return 0;
}

static void Browse(Window* w) {
  wchar_t* title = Text(w, TEXT_BROWSE_TITLE, NULL, NULL, NULL);
  wchar_t* start = BrowseStart(w);
  BROWSEINFOW info = {0};
  info.hwndOwner = w->hwnd;
  info.lpszTitle = title;
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  info.lpfn = BrowseEvent;
  info.lParam = (LPARAM)start;
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
  free(title);
  free(start);
  if (chosen == NULL) return;
  wchar_t folder[MAX_PATH];
  if (SHGetPathFromIDListW(chosen, folder)) {
    /* The application gets a folder of its own inside the one chosen; a drive's root already ends
     * in the separator. */
    size_t n = wcslen(folder);
    while (n > 0 && folder[n - 1] == L'\\') folder[--n] = L'\0';
    wchar_t* name = WideOf(w->setup->product->folder_name);
    wchar_t* path = name != NULL ? JoinPath(folder, name) : NULL;
    if (path != NULL) SetDlgItemTextW(w->hwnd, ID_FOLDER, path);
    free(path);
    free(name);
  }
  CoTaskMemFree(chosen);
}

static DWORD WINAPI InstallThread(LPVOID data) {
  Window* w = (Window*)data;
  /* The shortcut is made through COM, on this thread. */
  const HRESULT com = CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
  const int status = InstallTarget(w->setup);
  /* Only a successful CoInitializeEx may be balanced by CoUninitialize. */
  if (SUCCEEDED(com)) CoUninitialize();
  /* Must stay the last use of w here: on this message the window waits for the thread, and may
     then be destroyed. */
  PostMessageW(w->hwnd, WM_INSTALL_DONE, (WPARAM)status, 0);
  return 0;
}

/* Initialised by RunWindow before AskInUse is installed as the in_use callback. */
static CRITICAL_SECTION gQuestion;

/* One question at a time, however many writers meet a file in use. */
static int AskInUse(Setup* setup, const wchar_t* path) {
  EnterCriticalSection(&gQuestion);
  /* Cancel is tested inside the lock, so a writer that waited behind another question sees a
     cancel made meanwhile and asks nothing. SendMessageW returns after the answer, which keeps
     path valid for the handler. */
  const int retry = !setup->cancel && (int)SendMessageW(setup->window, WM_IN_USE, 0, (LPARAM)path);
  LeaveCriticalSection(&gQuestion);
  return retry;
}

/* Asked on the window's own thread, before the install starts. */
static int AskOnPage(Setup* setup, const char* text) {
  wchar_t* question = SetupText(setup->installer, TEXT_ANYWAY, text, NULL, NULL);
  wchar_t* caption = SetupText(setup->installer, TEXT_CAPTION, setup->product->name, NULL, NULL);
  const int yes =
      question != NULL && MessageBoxW(setup->window, question, caption != NULL ? caption : L"Setup",
                                      MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
  free(question);
  free(caption);
  return yes;
}

static void StartInstall(Window* w) {
  wchar_t folder[32768];
  GetDlgItemTextW(w->hwnd, ID_FOLDER, folder, sizeof folder / sizeof folder[0]);
  Setup* setup = w->setup;
  setup->failed = 0;
  setup->error[0] = '\0';
  setup->consent = AskOnPage;
  setup->desktop = w->has_desktop && IsDlgButtonChecked(w->hwnd, ID_DESKTOP) == BST_CHECKED;
  if (setup->elevated && !setup->admin) {
    if (InstallElevated(w, folder)) DestroyWindow(w->hwnd);
    return;
  }
  /* What the folder holds is weighed here, so that a refusal or a No leaves the folder page up for
   * another choice. */
  const int ok = SetTarget(setup, folder) && CheckTarget(setup) == SETUP_EXIT_OK;
  if (!ok && !setup->failed) return;
  if (!ok) {
    wchar_t* text = WideOf(setup->error);
    wchar_t* caption = Text(w, TEXT_CAPTION, setup->product->name, NULL, NULL);
    MessageBoxW(w->hwnd, text != NULL ? text : L"", caption, MB_OK | MB_ICONERROR);
    free(text);
    free(caption);
    setup->failed = 0;
    return;
  }
  ShowPage(w, PAGE_PROGRESS);
  SetTimer(w->hwnd, TIMER_PROGRESS, 100, NULL);
  w->thread = CreateThread(NULL, 0, InstallThread, w, 0, NULL);
  if (w->thread == NULL) PostMessageW(w->hwnd, WM_INSTALL_DONE, SETUP_EXIT_FAILED, 0);
}

/* Bytes in units of 2^20, the unit Explorer counts in, which the texts name MiB so that the number
 * and its unit agree; one decimal, with the user's decimal and group separators. */
static void Mebibytes(uint64_t bytes, char* out, size_t room) {
  wchar_t plain[32], shown[48], decimal[8] = L".", thousand[8] = L",";
  swprintf(plain, sizeof plain / sizeof plain[0], L"%.1f", (double)bytes / 1048576.0);
  GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, decimal, sizeof decimal / sizeof decimal[0]);
  GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, thousand, sizeof thousand / sizeof thousand[0]);
  NUMBERFMTW format = {1, 1, 3, decimal, thousand, 1};
  const wchar_t* text =
      GetNumberFormatW(LOCALE_USER_DEFAULT, 0, plain, &format, shown, sizeof shown / sizeof shown[0]) > 0
          ? shown
          : plain;
  if (WideCharToMultiByte(CP_UTF8, 0, text, -1, out, (int)room, NULL, NULL) <= 0) snprintf(out, room, "?");
}

static void UpdateProgress(Window* w) {
  Setup* setup = w->setup;
  const uint64_t done = wexo_progress_done(setup->progress), total = setup->total_bytes;
  SendDlgItemMessageW(w->hwnd, ID_PROGRESS, PBM_SETPOS, total > 0 ? (WPARAM)(done * 1000 / total) : 0, 0);
  char a[64], b[64];
  Mebibytes(done, a, sizeof a);
  Mebibytes(total, b, sizeof b);
  SetText(w, ID_BYTES, Text(w, TEXT_PROGRESS, a, b, NULL));
  wchar_t current[260];
  EnterCriticalSection(&setup->lock);
  memcpy(current, setup->current, sizeof current);
  LeaveCriticalSection(&setup->lock);
  SetDlgItemTextW(w->hwnd, ID_CURRENT, current);
}

static void StartProgram(Window* w) {
  wchar_t* program = WideOf(w->setup->product->start_menu);
  wchar_t* path = program != NULL ? JoinPath(w->setup->target, program) : NULL;
  /* The target folder is also the working directory. The result is ignored, so a failed start does
     not change the setup's exit code. */
  if (path != NULL) ShellExecuteW(NULL, NULL, path, NULL, w->setup->target, SW_SHOWNORMAL);
  free(path);
  free(program);
}

static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
  Window* w = (Window*)GetWindowLongPtrW(hwnd, GWLP_USERDATA);
  switch (message) {
    case WM_COMMAND:
      if (w == NULL) break;
      if (LOWORD(wp) == ID_BROWSE && w->page == PAGE_FOLDER)
        Browse(w);
      else if (LOWORD(wp) == ID_FOLDER && HIWORD(wp) == EN_CHANGE)
        UpdateSpace(w);
      else if (LOWORD(wp) == ID_ACCEPT || LOWORD(wp) == ID_DESKTOP || LOWORD(wp) == ID_START) {
        const int on = IsDlgButtonChecked(hwnd, LOWORD(wp)) != BST_CHECKED;
        CheckDlgButton(hwnd, LOWORD(wp), on ? BST_CHECKED : BST_UNCHECKED);
        if (LOWORD(wp) == ID_ACCEPT) EnableWindow(GetDlgItem(hwnd, IDOK), on);
      } else if (LOWORD(wp) == ID_SCOPE_USER || LOWORD(wp) == ID_SCOPE_MACHINE) {
        SetScope(w, LOWORD(wp) == ID_SCOPE_MACHINE);
        UpdateSpace(w);
      } else if (LOWORD(wp) == IDOK && w->page == PAGE_LICENSE) {
        if (IsDlgButtonChecked(hwnd, ID_ACCEPT) == BST_CHECKED) {
          Log("the license was accepted");
          ShowPage(w, PAGE_FOLDER);
        }
      } else if (LOWORD(wp) == IDOK && w->page == PAGE_FOLDER)
        StartInstall(w);
      else if (LOWORD(wp) == IDOK && w->page == PAGE_DONE) {
        if (IsDlgButtonChecked(hwnd, ID_START) == BST_CHECKED && w->setup->product->start_menu[0] != '\0')
          StartProgram(w);
        DestroyWindow(hwnd);
      } else if (LOWORD(wp) == IDCANCEL && w->page <= PAGE_FOLDER) {
        w->status = SETUP_EXIT_CANCELLED;
        DestroyWindow(hwnd);
      } else if (LOWORD(wp) == IDCANCEL && w->page == PAGE_PROGRESS) {
        CancelInstall(w->setup);
        EnableWindow(GetDlgItem(hwnd, IDCANCEL), FALSE);
      }
      return 0;
    case WM_CLOSE:
      if (w != NULL) SendMessageW(hwnd, WM_COMMAND, w->page == PAGE_DONE ? IDOK : IDCANCEL, 0);
      return 0;
    case WM_TIMER:
      if (w != NULL) UpdateProgress(w);
      return 0;
    case WM_IN_USE: {
      char* name = Utf8Of(wexo_plain_path_w((const wchar_t*)lp));
      const char* shown = name;
      wchar_t* text = Text(w, TEXT_IN_USE, shown != NULL ? shown : "", NULL, NULL);
      wchar_t* caption = Text(w, TEXT_CAPTION, w->setup->product->name, NULL, NULL);
      const int answer = MessageBoxW(hwnd, text, caption, MB_RETRYCANCEL | MB_ICONWARNING);
      free(text);
      free(caption);
      free(name);
      return answer == IDRETRY;
    }
    case WM_INSTALL_DONE:
      KillTimer(hwnd, TIMER_PROGRESS);
      WaitForSingleObject(w->thread, INFINITE);
      CloseHandle(w->thread);
      w->thread = NULL;
      w->status = (int)wp;
      if (w->status == SETUP_EXIT_OK || w->status == SETUP_EXIT_RESTART) {
        UpdateProgress(w);
        ShowPage(w, PAGE_DONE);
      } else {
        if (w->status == SETUP_EXIT_FAILED) {
          wchar_t* text = Text(w, TEXT_FAILED, w->setup->error, NULL, NULL);
          wchar_t* caption = Text(w, TEXT_CAPTION, w->setup->product->name, NULL, NULL);
          MessageBoxW(hwnd, text, caption, MB_OK | MB_ICONERROR);
          free(text);
          free(caption);
        }
        DestroyWindow(hwnd);
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(hwnd, message, wp, lp);
}

static int DpiOf(HWND hwnd) {
  typedef UINT(WINAPI * GetDpi)(HWND);
  const GetDpi get =
      (GetDpi)(void (*)(void))GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow");
  if (get != NULL && hwnd != NULL) return (int)get(hwnd);
  HDC dc = GetDC(NULL);
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC(NULL, dc);
  return dpi > 0 ? dpi : 96;
}

int RunWindow(Setup* setup, const wchar_t* folder) {
  /* comctl32 is no KnownDLL: from System32 (the manifest's version 6 still wins there). */
  typedef BOOL(WINAPI * InitControls)(const INITCOMMONCONTROLSEX*);
  const InitControls init =
      (InitControls)wexo_system_call(wexo_system_library(L"comctl32.dll"), "InitCommonControlsEx");
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  if (init != NULL) init(&controls);
  Window w;
  memset(&w, 0, sizeof w);
  w.setup = setup;
  w.status = SETUP_EXIT_CANCELLED;
  /* Started again elevated from the window, the license was accepted there. */
  w.has_license = setup->product->license != NULL && !setup->license_accepted;
  w.has_scope = (setup->product->flags & WEXO_PRODUCT_SCOPE_CHOICE) != 0 && !setup->scope_fixed;
  w.has_desktop = (setup->product->flags & WEXO_PRODUCT_DESKTOP_SHORTCUT) != 0;
  w.default_folder = _wcsdup(folder);
  InitializeCriticalSection(&gQuestion);
  setup->in_use = AskInUse;
  WNDCLASSEXW cls;
  memset(&cls, 0, sizeof cls);
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = Procedure;
  cls.hInstance = GetModuleHandleW(NULL);
  cls.hCursor = LoadCursorW(NULL, (LPCWSTR)IDC_ARROW);
  cls.hbrBackground = (HBRUSH)(COLOR_BTNFACE + 1);
  cls.hIcon = LoadIconW(cls.hInstance, L"MAINICON");
  cls.lpszClassName = L"WexoSetup";
  RegisterClassExW(&cls);
  wchar_t* caption = Text(&w, TEXT_CAPTION, setup->product->name, NULL, NULL);
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  w.dpi = DpiOf(NULL);
  RECT r = {0, 0, Scale(&w, 440), Scale(&w, 180)};
  AdjustWindowRect(&r, style, FALSE);
  w.hwnd =
      CreateWindowExW(WS_EX_CONTROLPARENT, cls.lpszClassName, caption, style, CW_USEDEFAULT, CW_USEDEFAULT,
                      r.right - r.left, r.bottom - r.top, NULL, NULL, cls.hInstance, NULL);
  free(caption);
  if (w.hwnd == NULL) return SETUP_EXIT_FAILED;
  setup->window = w.hwnd;
  SetWindowLongPtrW(w.hwnd, GWLP_USERDATA, (LONG_PTR)&w);
  Build(&w);
  SetDlgItemTextW(w.hwnd, ID_FOLDER, folder);
  if (w.has_desktop && !setup->desktop) CheckDlgButton(w.hwnd, ID_DESKTOP, BST_UNCHECKED);
  UpdateSpace(&w);
  ShowPage(&w, w.has_license ? PAGE_LICENSE : PAGE_FOLDER);
  ShowWindow(w.hwnd, SW_SHOWNORMAL);
  MSG m;
  while (GetMessageW(&m, NULL, 0, 0) > 0) {
    /* Tab between the controls, Enter for the default button, Escape for Cancel. */
    if (IsDialogMessageW(w.hwnd, &m)) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  if (w.font != NULL) DeleteObject(w.font);
  free(w.default_folder);
  return w.status;
}
