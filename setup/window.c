/* The setup window: one small window, DPI-aware and themed through the program's manifest, with
 * three pages: the folder (Browse, Install, Cancel), the progress (bytes, current file, Cancel) and
 * the end (optionally starting the program). The installation runs on a thread of its own; the
 * window reads its progress on a timer and answers its in-use questions. Control ids are stable so
 * that tests can find them: */
#include "setup.h"

#include <commctrl.h>

#include "wexo_system_library.h"
#include <shlobj.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>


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
  /* IDOK (1): Install, then Finish; IDCANCEL (2): Cancel. */
  WM_INSTALL_DONE = WM_APP + 1,
  WM_IN_USE = WM_APP + 2,
  TIMER_PROGRESS = 1
};

typedef struct Window {
  Setup* setup;
  HWND hwnd;
  HFONT font;
  int dpi;
  int page; /* 0 folder, 1 progress, 2 done */
  int status;
  HANDLE thread;
} Window;

static int Scale(const Window* w, int value) { return MulDiv(value, w->dpi, 96); }

static wchar_t* Text(const Window* w, int id, const char* a1, const char* a2, const char* a3) {
  wchar_t* t = SetupText(w->setup->installer, id, a1, a2, a3);
  return t != NULL ? t : _wcsdup(L"");
}

static HWND Control(Window* w, const wchar_t* cls, int id, DWORD style, int x, int y, int width, int height,
                    wchar_t* text) {
  HWND c = CreateWindowExW(wcscmp(cls, L"Edit") == 0 ? WS_EX_CLIENTEDGE : 0, cls, text != NULL ? text : L"",
                           WS_CHILD | style, Scale(w, x), Scale(w, y), Scale(w, width), Scale(w, height), w->hwnd,
                           (HMENU)(INT_PTR)id, GetModuleHandleW(NULL), NULL);
  SendMessageW(c, WM_SETFONT, (WPARAM)w->font, FALSE);
  free(text);
  return c;
}

static void Show(Window* w, int id, int visible) { ShowWindow(GetDlgItem(w->hwnd, id), visible ? SW_SHOW : SW_HIDE); }

static void SetText(Window* w, int id, wchar_t* text) {
  SetDlgItemTextW(w->hwnd, id, text != NULL ? text : L"");
  free(text);
}

static void ShowPage(Window* w, int page) {
  w->page = page;
  Show(w, ID_WELCOME, page == 0);
  Show(w, ID_FOLDER_LABEL, page == 0);
  Show(w, ID_FOLDER, page == 0);
  Show(w, ID_BROWSE, page == 0);
  Show(w, ID_STATUS, page != 0);
  Show(w, ID_PROGRESS, page == 1);
  Show(w, ID_BYTES, page == 1);
  Show(w, ID_CURRENT, page == 1);
  Show(w, ID_START, page == 2 && w->setup->product->start_menu[0] != '\0');
  Show(w, IDOK, page != 1);
  Show(w, IDCANCEL, page != 2);
  const wexo_product* product = w->setup->product;
  if (page == 1) SetText(w, ID_STATUS, Text(w, TEXT_INSTALLING, product->name, NULL, NULL));
  if (page == 2) {
    SetText(w, ID_STATUS, Text(w, w->status == SETUP_EXIT_RESTART ? TEXT_RESTART : TEXT_DONE, product->name, NULL, NULL));
    SetText(w, IDOK, Text(w, TEXT_FINISH, NULL, NULL, NULL));
    /* Alone on the last page, Finish takes Cancel's corner. */
    SetWindowPos(GetDlgItem(w->hwnd, IDOK), NULL, Scale(w, 340), Scale(w, 140), 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SendMessageW(w->hwnd, DM_SETDEFID, IDOK, 0);
  }
  SetFocus(GetDlgItem(w->hwnd, page == 1 ? IDCANCEL : IDOK));
}

static void Build(Window* w) {
  const wexo_product* product = w->setup->product;
  NONCLIENTMETRICSW metrics;
  memset(&metrics, 0, sizeof metrics);
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  metrics.lfMessageFont.lfHeight = -MulDiv(9, w->dpi, 72);
  w->font = CreateFontIndirectW(&metrics.lfMessageFont);
  Control(w, L"Static", ID_WELCOME, WS_VISIBLE, 16, 14, 408, 40, Text(w, TEXT_WELCOME, product->name, product->version, product->publisher));
  Control(w, L"Static", ID_FOLDER_LABEL, WS_VISIBLE, 16, 62, 408, 18, Text(w, TEXT_FOLDER, NULL, NULL, NULL));
  Control(w, L"Edit", ID_FOLDER, WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 16, 82, 316, 24, NULL);
  Control(w, L"Button", ID_BROWSE, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 340, 81, 84, 26, Text(w, TEXT_BROWSE, NULL, NULL, NULL));
  Control(w, L"Static", ID_STATUS, 0, 16, 14, 408, 40, NULL);
  Control(w, PROGRESS_CLASSW, ID_PROGRESS, 0, 16, 60, 408, 18, NULL);
  Control(w, L"Static", ID_BYTES, SS_LEFT, 16, 84, 408, 18, NULL);
  Control(w, L"Static", ID_CURRENT, SS_LEFT | SS_PATHELLIPSIS, 16, 104, 408, 18, NULL);
  Control(w, L"Button", ID_START, WS_TABSTOP | BS_AUTOCHECKBOX, 16, 64, 408, 22, Text(w, TEXT_START_PROGRAM, product->name, NULL, NULL));
  Control(w, L"Button", IDOK, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 248, 140, 84, 26, Text(w, TEXT_INSTALL, NULL, NULL, NULL));
  Control(w, L"Button", IDCANCEL, WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 340, 140, 84, 26, Text(w, TEXT_CANCEL, NULL, NULL, NULL));
  SendDlgItemMessageW(w->hwnd, ID_PROGRESS, PBM_SETRANGE32, 0, 1000);
  CheckDlgButton(w->hwnd, ID_START, BST_CHECKED);
}

static void Browse(Window* w) {
  wchar_t* title = Text(w, TEXT_BROWSE_TITLE, NULL, NULL, NULL);
  BROWSEINFOW info = {0};
  info.hwndOwner = w->hwnd;
  info.lpszTitle = title;
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
  free(title);
  if (chosen == NULL) return;
  wchar_t folder[MAX_PATH];
  if (SHGetPathFromIDListW(chosen, folder)) {
    /* The application gets a folder of its own inside the one chosen. */
    wchar_t* name = WideOf(w->setup->product->folder_name);
    wchar_t* path = name != NULL ? JoinPath(folder, name) : NULL;
    if (path != NULL) SetDlgItemTextW(w->hwnd, ID_FOLDER, wcslen(folder) == 3 ? path + 0 : path);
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
  if (SUCCEEDED(com)) CoUninitialize();
  PostMessageW(w->hwnd, WM_INSTALL_DONE, (WPARAM)status, 0);
  return 0;
}

static CRITICAL_SECTION gQuestion;

/* One question at a time, however many writers meet a file in use. */
static int AskInUse(Setup* setup, const wchar_t* path) {
  EnterCriticalSection(&gQuestion);
  const int retry = !setup->cancel && (int)SendMessageW(setup->window, WM_IN_USE, 0, (LPARAM)path);
  LeaveCriticalSection(&gQuestion);
  return retry;
}

/* Asked on the window's own thread, before the install starts. */
static int AskOnPage(Setup* setup, const char* text) {
  wchar_t* body = WideOf(text);
  wchar_t* question = body != NULL ? (wchar_t*)malloc((wcslen(body) + 32) * sizeof *question) : NULL;
  wchar_t* caption = SetupText(setup->installer, TEXT_CAPTION, setup->product->name, NULL, NULL);
  int yes = 0;
  if (question != NULL) {
    swprintf(question, wcslen(body) + 32, L"%ls.\n\nInstall anyway?", body);
    yes = MessageBoxW(setup->window, question, caption != NULL ? caption : L"Setup", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
  }
  free(body);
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
  ShowPage(w, 1);
  SetTimer(w->hwnd, TIMER_PROGRESS, 100, NULL);
  w->thread = CreateThread(NULL, 0, InstallThread, w, 0, NULL);
  if (w->thread == NULL) PostMessageW(w->hwnd, WM_INSTALL_DONE, SETUP_EXIT_FAILED, 0);
}

static void UpdateProgress(Window* w) {
  Setup* setup = w->setup;
  const uint64_t done = (uint64_t)setup->done_bytes, total = setup->total_bytes;
  SendDlgItemMessageW(w->hwnd, ID_PROGRESS, PBM_SETPOS, total > 0 ? (WPARAM)(done * 1000 / total) : 0, 0);
  char a[32], b[32];
  snprintf(a, sizeof a, "%.1f", (double)done / 1048576.0);
  snprintf(b, sizeof b, "%.1f", (double)total / 1048576.0);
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
  if (path != NULL) ShellExecuteW(NULL, NULL, path, NULL, w->setup->target, SW_SHOWNORMAL);
  free(path);
  free(program);
}

static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
  Window* w = (Window*)GetWindowLongPtrW(hwnd, GWLP_USERDATA);
  switch (message) {
    case WM_COMMAND:
      if (w == NULL) break;
      if (LOWORD(wp) == ID_BROWSE && w->page == 0) Browse(w);
      else if (LOWORD(wp) == IDOK && w->page == 0) StartInstall(w);
      else if (LOWORD(wp) == IDOK && w->page == 2) {
        if (IsDlgButtonChecked(hwnd, ID_START) == BST_CHECKED && w->setup->product->start_menu[0] != '\0') StartProgram(w);
        DestroyWindow(hwnd);
      } else if (LOWORD(wp) == IDCANCEL && w->page == 0) {
        w->status = SETUP_EXIT_CANCELLED;
        DestroyWindow(hwnd);
      } else if (LOWORD(wp) == IDCANCEL && w->page == 1) {
        InterlockedExchange(&w->setup->cancel, 1);
        EnableWindow(GetDlgItem(hwnd, IDCANCEL), FALSE);
      }
      return 0;
    case WM_CLOSE:
      if (w != NULL) SendMessageW(hwnd, WM_COMMAND, w->page == 2 ? IDOK : IDCANCEL, 0);
      return 0;
    case WM_TIMER:
      if (w != NULL) UpdateProgress(w);
      return 0;
    case WM_IN_USE: {
      char* name = Utf8Of((const wchar_t*)lp);
      const char* shown = name != NULL && strncmp(name, "\\\\?\\", 4) == 0 ? name + 4 : name;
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
        ShowPage(w, 2);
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
  const GetDpi get = (GetDpi)(void (*)(void))GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow");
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
  w.hwnd = CreateWindowExW(WS_EX_CONTROLPARENT, cls.lpszClassName, caption, style, CW_USEDEFAULT, CW_USEDEFAULT,
                           r.right - r.left, r.bottom - r.top, NULL, NULL, cls.hInstance, NULL);
  free(caption);
  if (w.hwnd == NULL) return SETUP_EXIT_FAILED;
  setup->window = w.hwnd;
  SetWindowLongPtrW(w.hwnd, GWLP_USERDATA, (LONG_PTR)&w);
  Build(&w);
  SetDlgItemTextW(w.hwnd, ID_FOLDER, folder);
  ShowPage(&w, 0);
  ShowWindow(w.hwnd, SW_SHOWNORMAL);
  MSG m;
  while (GetMessageW(&m, NULL, 0, 0) > 0) {
    /* Tab between the controls, Enter for the default button, Escape for Cancel. */
    if (IsDialogMessageW(w.hwnd, &m)) continue;
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  if (w.font != NULL) DeleteObject(w.font);
  return w.status;
}
