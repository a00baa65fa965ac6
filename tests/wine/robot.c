/* The Wine tests' robot: finds a message box, reports what it shows and clicks a button; starts a
 * program with a temp directory of the test's, optionally holding a file open for a while the way
 * a virus scanner holds a fresh download while it starts.
 *
 *   robot box REPORT BUTTON [WAIT_MS]   wait for a box, write caption, text and buttons to REPORT,
 *                                       click BUTTON (yes, no, ok or a control id; none leaves it)
 *   robot selftest                      show a box of its own, click it, and check the answer
 *   robot icon FILE REPORT              decode the images of FILE's MAINICON for 16, 32 and 48
 *                                       pixels and write their widths to REPORT
 *   robot run TEMP_DIR COMMAND_LINE [HOLD_FILE HOLD_MS]
 *                                       start COMMAND_LINE as it stands with TMP and TEMP set to
 *                                       TEMP_DIR, wait for it, print "exit=CODE" (the exit status
 *                                       of the shell keeps only 8 bits) and end with the code; with
 *                                       HOLD_FILE, hold that file open with no sharing for HOLD_MS
 *                                       from the program's first instruction on
 *   robot window CLASS REPORT ID [WAIT_MS [look]]
 *                                       wait for a top-level window of CLASS whose control ID is
 *                                       visible, write its caption and place and the id, text,
 *                                       place and whether its text fits (see ReportFit) of every
 *                                       visible control to REPORT, then click control ID (not with
 *                                       "look")
 *   robot link LINK REPORT              write the program a shortcut starts, as IShellLinkW reads it
 *   robot run-limited TEMP_DIR COMMAND_LINE
 *                                       the same with the process's unelevated linked token, as a
 *                                       user's own start of the installer runs on Windows
 *
 * Arguments and reports are Unicode (reports in UTF-8): the robot reads boxes as a user sees them,
 * and starts programs whose names no ANSI code page can hold.
 * Exit code 0 when the step worked, 1 when not (no box in time, a file that cannot be opened).
 * Wine does not pass TMP and TEMP from the host to the programs it runs; "run" sets them itself. */
#define COBJMACROS
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MAX_BUTTONS 8

struct box {
  HWND window;
  int buttonCount;
  int buttonIds[MAX_BUTTONS];
  HWND buttonWindows[MAX_BUTTONS];
  wchar_t buttonTexts[MAX_BUTTONS][64];
};

static BOOL CALLBACK FindBox(HWND window, LPARAM found) {
  char name[16];
  if (IsWindowVisible(window) && GetClassNameA(window, name, sizeof name) > 0 &&
      strcmp(name, "#32770") == 0) {
    *(HWND*)found = window;
    return FALSE;
  }
  return TRUE;
}

static BOOL CALLBACK CollectButton(HWND child, LPARAM data) {
  struct box* box = (struct box*)data;
  char name[16];
  if (box->buttonCount < MAX_BUTTONS && IsWindowVisible(child) &&
      GetClassNameA(child, name, sizeof name) > 0 && lstrcmpiA(name, "Button") == 0) {
    box->buttonIds[box->buttonCount] = GetDlgCtrlID(child);
    box->buttonWindows[box->buttonCount] = child;
    GetWindowTextW(child, box->buttonTexts[box->buttonCount], 64);
    ++box->buttonCount;
  }
  return TRUE;
}

static HWND WaitForBox(DWORD waitMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    HWND found = NULL;
    EnumWindows(FindBox, (LPARAM)&found);
    if (found != NULL) {
      /* The buttons are made right after the window itself; let the box finish building. */
      Sleep(100);
      return found;
    }
    if (GetTickCount() - start >= waitMs) return NULL;
    Sleep(20);
  }
}

/* Writes text in UTF-8 with line breaks and tabs escaped, so each report field stays on one line. */
static void WriteEscaped(FILE* out, const wchar_t* text) {
  char utf8[8];
  for (; *text != L'\0'; ++text) {
    if (*text == L'\r')
      fputs("\\r", out);
    else if (*text == L'\n')
      fputs("\\n", out);
    else if (*text == L'\t')
      fputs("\\t", out);
    else {
      /* A surrogate pair goes as one character. */
      const int pair = *text >= 0xD800 && *text <= 0xDBFF && text[1] >= 0xDC00 && text[1] <= 0xDFFF;
      const int n = WideCharToMultiByte(CP_UTF8, 0, text, pair ? 2 : 1, utf8, sizeof utf8, NULL, NULL);
      fwrite(utf8, 1, (size_t)n, out);
      text += pair;
    }
  }
}

static int ButtonId(const wchar_t* name) {
  if (lstrcmpiW(name, L"yes") == 0) return IDYES;
  if (lstrcmpiW(name, L"no") == 0) return IDNO;
  if (lstrcmpiW(name, L"ok") == 0) return IDOK;
  return _wtoi(name);
}

static int Click(const struct box* box, int id) {
  int i;
  for (i = 0; i < box->buttonCount; ++i) {
    if (box->buttonIds[i] == id) {
      const DWORD start = GetTickCount();
      PostMessageA(box->window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)box->buttonWindows[i]);
      while (IsWindow(box->window) && GetTickCount() - start < 5000) Sleep(20);
      return !IsWindow(box->window);
    }
  }
  return 0;
}

static int ReportAndClick(const wchar_t* reportPath, const wchar_t* button, DWORD waitMs) {
  struct box box;
  wchar_t text[2048];
  FILE* out = _wfopen(reportPath, L"wb");
  int i;
  int clicked;
  if (out == NULL) return 1;
  memset(&box, 0, sizeof box);
  box.window = WaitForBox(waitMs);
  if (box.window == NULL) {
    fputs("box=none\n", out);
    fclose(out);
    return 1;
  }
  EnumChildWindows(box.window, CollectButton, (LPARAM)&box);
  fputs("box=found\ncaption=", out);
  GetWindowTextW(box.window, text, sizeof text / sizeof text[0]);
  WriteEscaped(out, text);
  fputs("\ntext=", out);
  text[0] = L'\0';
  GetDlgItemTextW(box.window, 0xFFFF, text, sizeof text / sizeof text[0]);
  WriteEscaped(out, text);
  fputs("\nbuttons=", out);
  for (i = 0; i < box.buttonCount; ++i) fprintf(out, "%s%d", i == 0 ? "" : " ", box.buttonIds[i]);
  fputs("\nlabels=", out);
  for (i = 0; i < box.buttonCount; ++i) {
    fputs(i == 0 ? "" : "|", out);
    WriteEscaped(out, box.buttonTexts[i]);
  }
  if (lstrcmpiW(button, L"none") == 0) {
    /* The client area, as for a window: without a window manager (Xvfb) nobody draws the frame. */
    RECT r;
    POINT corner = {0, 0};
    GetClientRect(box.window, &r);
    ClientToScreen(box.window, &corner);
    fprintf(out, "\nrect=%ld %ld %ld %ld\n", corner.x, corner.y, corner.x + r.right, corner.y + r.bottom);
    fclose(out);
    return 0;
  }
  clicked = Click(&box, ButtonId(button));
  fputs("\nclicked=", out);
  WriteEscaped(out, clicked ? button : L"failed");
  fputs("\n", out);
  fclose(out);
  return clicked ? 0 : 1;
}

struct window_wait {
  const wchar_t* cls;
  HWND found;
};

static BOOL CALLBACK FindClass(HWND window, LPARAM data) {
  struct window_wait* w = (struct window_wait*)data;
  wchar_t name[64];
  if (IsWindowVisible(window) && GetClassNameW(window, name, 64) > 0 && wcscmp(name, w->cls) == 0) {
    w->found = window;
    return FALSE;
  }
  return TRUE;
}

/* Whether a label's or a button's text fits its control, measured in the setup window's font (the
 * message font at 9 points; a font handle of another process cannot be used here): a push button's
 * on one line inside its frame, a label's and a check box's wrapped to their width. Reported as
 * "fits_ID=1|0 NEEDED_WIDTH NEEDED_HEIGHT WIDTH HEIGHT". */
static void ReportFit(FILE* out, HWND child, const wchar_t* text) {
  wchar_t cls[16];
  RECT r, need;
  NONCLIENTMETRICSW metrics;
  HDC dc;
  HFONT font;
  HGDIOBJ old;
  const LONG style = GetWindowLongW(child, GWL_STYLE);
  int wrap = 1, width;
  if (text[0] == L'\0' || GetClassNameW(child, cls, 16) == 0) return;
  GetClientRect(child, &r);
  width = r.right;
  if (wcscmp(cls, L"Button") == 0) {
    const LONG type = style & BS_TYPEMASK;
    if (type == BS_AUTOCHECKBOX || type == BS_CHECKBOX || type == BS_RADIOBUTTON ||
        type == BS_AUTORADIOBUTTON) {
      width -= GetSystemMetrics(SM_CXMENUCHECK) + 4;
    } else {
      wrap = 0;
      width -= 8;
    }
  } else if (wcscmp(cls, L"Static") != 0 || (style & SS_PATHELLIPSIS) != 0) {
    return;
  }
  memset(&metrics, 0, sizeof metrics);
  metrics.cbSize = sizeof metrics;
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  dc = GetDC(NULL);
  metrics.lfMessageFont.lfHeight = -MulDiv(9, GetDeviceCaps(dc, LOGPIXELSY), 72);
  font = CreateFontIndirectW(&metrics.lfMessageFont);
  old = SelectObject(dc, font);
  SetRect(&need, 0, 0, width, 0);
  DrawTextW(dc, text, -1, &need, DT_CALCRECT | (wrap ? DT_WORDBREAK : DT_SINGLELINE));
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(NULL, dc);
  fprintf(out, "fits_%d=%d %ld %ld %d %ld\n", GetDlgCtrlID(child),
          need.right <= width && need.bottom <= r.bottom, need.right, need.bottom, width, r.bottom);
}

static BOOL CALLBACK ReportControl(HWND child, LPARAM data) {
  wchar_t text[1024];
  RECT r;
  if (!IsWindowVisible(child)) return TRUE;
  /* WM_GETTEXT, as GetWindowText of another process's edit box gives nothing. */
  text[0] = L'\0';
  SendMessageTimeoutW(child, WM_GETTEXT, 1024, (LPARAM)text, SMTO_ABORTIFHUNG, 5000, NULL);
  fprintf((FILE*)data, "control_%d=", GetDlgCtrlID(child));
  WriteEscaped((FILE*)data, text);
  fputs("\n", (FILE*)data);
  /* Its place in the window's client area, so that a test can see controls overlap. */
  GetWindowRect(child, &r);
  MapWindowPoints(NULL, GetParent(child), (POINT*)&r, 2);
  fprintf((FILE*)data, "place_%d=%ld %ld %ld %ld\n", GetDlgCtrlID(child), r.left, r.top, r.right, r.bottom);
  ReportFit((FILE*)data, child, text);
  return TRUE;
}

/* Waits for the window to show the control (a page is shown by its controls), reports, clicks. */
static int ClickWindow(const wchar_t* cls, const wchar_t* reportPath, int id, DWORD waitMs, int click) {
  const DWORD start = GetTickCount();
  struct window_wait w = {cls, NULL};
  HWND control = NULL;
  FILE* out;
  for (;;) {
    w.found = NULL;
    EnumWindows(FindClass, (LPARAM)&w);
    control = w.found != NULL ? GetDlgItem(w.found, id) : NULL;
    if (control != NULL && IsWindowVisible(control) && IsWindowEnabled(control)) break;
    if (GetTickCount() - start >= waitMs) return 1;
    Sleep(20);
  }
  Sleep(100);
  out = _wfopen(reportPath, L"wb");
  if (out == NULL) return 1;
  {
    wchar_t caption[256];
    GetWindowTextW(w.found, caption, 256);
    RECT r;
    fputs("caption=", out);
    WriteEscaped(out, caption);
    POINT corner = {0, 0};
    /* The client area: without a window manager (Xvfb) nobody draws the frame. */
    GetClientRect(w.found, &r);
    ClientToScreen(w.found, &corner);
    fprintf(out, "\nrect=%ld %ld %ld %ld\n", corner.x, corner.y, corner.x + r.right, corner.y + r.bottom);
  }
  EnumChildWindows(w.found, ReportControl, (LPARAM)out);
  fclose(out);
  if (click) PostMessageW(w.found, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)control);
  return 0;
}

static int ReportLink(const wchar_t* link, const wchar_t* reportPath) {
  IShellLinkW* shell = NULL;
  IPersistFile* file = NULL;
  wchar_t target[MAX_PATH] = L"";
  FILE* out;
  HRESULT hr;
  CoInitialize(NULL);
  hr = CoCreateInstance(&CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER, &IID_IShellLinkW, (void**)&shell);
  if (SUCCEEDED(hr)) hr = IShellLinkW_QueryInterface(shell, &IID_IPersistFile, (void**)&file);
  if (SUCCEEDED(hr)) hr = IPersistFile_Load(file, link, STGM_READ);
  if (SUCCEEDED(hr)) {
    /* The item list holds the path in UTF-16; Wine's GetPath gives the ANSI copy of the link's
     * location record, which turns what code page 1252 lacks into "?". */
    PIDLIST_ABSOLUTE items = NULL;
    if (FAILED(IShellLinkW_GetIDList(shell, &items)) || items == NULL || !SHGetPathFromIDListW(items, target))
      hr = IShellLinkW_GetPath(shell, target, MAX_PATH, NULL, SLGP_RAWPATH);
    CoTaskMemFree(items);
  }
  if (file != NULL) IPersistFile_Release(file);
  if (shell != NULL) IShellLinkW_Release(shell);
  out = _wfopen(reportPath, L"wb");
  if (out == NULL) return 1;
  fputs("target=", out);
  WriteEscaped(out, SUCCEEDED(hr) ? target : L"none");
  fputs("\n", out);
  fclose(out);
  return SUCCEEDED(hr) ? 0 : 1;
}

static DWORD WINAPI ShowOwnBox(LPVOID answer) {
  *(int*)answer = MessageBoxA(NULL, "robot self test", "robot", MB_OK);
  return 0;
}

/* A MessageBoxA that cannot show returns 0 at once, which a loader takes for "No": this proves a
 * box really waits for its click before any case relies on that. */
static int SelfTest(void) {
  int answer = -1;
  int tries;
  struct box box;
  HANDLE thread = CreateThread(NULL, 0, ShowOwnBox, &answer, 0, NULL);
  if (thread == NULL) return 1;
  memset(&box, 0, sizeof box);
  /* Short waits, so that a box that could not show (the thread has ended) is noticed at once. */
  for (tries = 0; tries < 100 && box.window == NULL && WaitForSingleObject(thread, 0) == WAIT_TIMEOUT;
       ++tries) {
    box.window = WaitForBox(200);
  }
  if (box.window != NULL) {
    EnumChildWindows(box.window, CollectButton, (LPARAM)&box);
    Click(&box, IDOK);
  }
  WaitForSingleObject(thread, 10000);
  CloseHandle(thread);
  return answer == IDOK ? 0 : 1;
}

/* The unelevated token linked to this process's elevated one, or NULL when there is none. */
static HANDLE LimitedToken(void) {
  HANDLE token;
  TOKEN_LINKED_TOKEN linked;
  DWORD length = 0;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return NULL;
  linked.LinkedToken = NULL;
  if (!GetTokenInformation(token, TokenLinkedToken, &linked, sizeof linked, &length))
    linked.LinkedToken = NULL;
  CloseHandle(token);
  return linked.LinkedToken;
}

static int Run(const wchar_t* tempDir, const wchar_t* commandLine, const wchar_t* holdFile, DWORD holdMs,
               int limited) {
  STARTUPINFOW startup;
  PROCESS_INFORMATION process;
  HANDLE held = INVALID_HANDLE_VALUE;
  HANDLE token = NULL;
  DWORD code = 255;
  BOOL started;
  wchar_t* line = _wcsdup(commandLine);
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  SetEnvironmentVariableW(L"TMP", tempDir);
  SetEnvironmentVariableW(L"TEMP", tempDir);
  if (limited && (token = LimitedToken()) == NULL) {
    fputs("robot: no unelevated token\n", stderr);
    return 255;
  }
  started =
      line != NULL &&
      (token != NULL
           ? CreateProcessAsUserW(token, NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)
           : CreateProcessW(NULL, line, NULL, NULL, FALSE, holdFile != NULL ? CREATE_SUSPENDED : 0, NULL,
                            NULL, &startup, &process));
  if (token != NULL) CloseHandle(token);
  if (!started) {
    fprintf(stderr, "robot: cannot start %ls (error %lu)\n", commandLine, GetLastError());
    return 255;
  }
  if (holdFile != NULL) {
    /* Taken while the program is suspended, so its own first open is sure to meet the hold. */
    held = CreateFileW(holdFile, GENERIC_READ, 0, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (held == INVALID_HANDLE_VALUE) {
      fprintf(stderr, "robot: cannot hold %ls (error %lu)\n", holdFile, GetLastError());
      TerminateProcess(process.hProcess, 254);
    }
    ResumeThread(process.hThread);
    if (held != INVALID_HANDLE_VALUE) {
      Sleep(holdMs);
      CloseHandle(held);
    }
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  GetExitCodeProcess(process.hProcess, &code);
  printf("exit=%lu\n", code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  free(line);
  return (int)code;
}

/* Width of the MAINICON image that Windows picks for size, decoded on its own at its natural size,
 * so that a frame Windows could not read is not hidden by the scaling of another one. */
static int IconWidth(HMODULE module, int size) {
  HRSRC group = FindResourceA(module, "MAINICON", MAKEINTRESOURCEA(14)); /* RT_GROUP_ICON */
  HRSRC image;
  PBYTE bytes;
  HICON icon;
  ICONINFO info;
  BITMAP bitmap;
  int id;
  int width = 0;
  if (group == NULL) return 0;
  id = LookupIconIdFromDirectoryEx((PBYTE)LockResource(LoadResource(module, group)), TRUE, size, size, 0);
  image = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(3)); /* RT_ICON */
  if (image == NULL) return 0;
  bytes = (PBYTE)LockResource(LoadResource(module, image));
  icon = CreateIconFromResourceEx(bytes, SizeofResource(module, image), TRUE, 0x00030000, 0, 0, 0);
  if (icon == NULL) return 0;
  if (GetIconInfo(icon, &info)) {
    if (GetObjectA(info.hbmColor, sizeof bitmap, &bitmap)) width = bitmap.bmWidth;
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
  }
  DestroyIcon(icon);
  return width;
}

static int IconSizes(const wchar_t* file, const wchar_t* reportPath) {
  static const int sizes[] = {16, 32, 48};
  HMODULE module = LoadLibraryExW(file, NULL, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  FILE* out = _wfopen(reportPath, L"wb");
  size_t i;
  if (module == NULL || out == NULL) return 1;
  fputs("icons=", out);
  for (i = 0; i < sizeof sizes / sizeof sizes[0]; ++i)
    fprintf(out, "%s%d", i == 0 ? "" : " ", IconWidth(module, sizes[i]));
  fputs("\n", out);
  fclose(out);
  FreeLibrary(module);
  return 0;
}

int main(void) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == NULL) return 2;
  if (argc >= 4 && wcscmp(argv[1], L"box") == 0) {
    return ReportAndClick(argv[2], argv[3], argc >= 5 ? (DWORD)wcstoul(argv[4], NULL, 10) : 20000);
  }
  if (argc == 2 && wcscmp(argv[1], L"selftest") == 0) return SelfTest();
  if (argc == 4 && wcscmp(argv[1], L"link") == 0) return ReportLink(argv[2], argv[3]);
  if (argc >= 5 && wcscmp(argv[1], L"window") == 0) {
    return ClickWindow(argv[2], argv[3], _wtoi(argv[4]),
                       argc >= 6 ? (DWORD)wcstoul(argv[5], NULL, 10) : 20000,
                       argc < 7 || wcscmp(argv[6], L"look") != 0);
  }
  if (argc == 4 && wcscmp(argv[1], L"icon") == 0) return IconSizes(argv[2], argv[3]);
  if (argc == 4 && wcscmp(argv[1], L"run") == 0) return Run(argv[2], argv[3], NULL, 0, 0);
  if (argc == 4 && wcscmp(argv[1], L"run-limited") == 0) return Run(argv[2], argv[3], NULL, 0, 1);
  if (argc == 6 && wcscmp(argv[1], L"run") == 0)
    return Run(argv[2], argv[3], argv[4], (DWORD)wcstoul(argv[5], NULL, 10), 0);
  fputs(
      "usage: robot box REPORT BUTTON [WAIT_MS] | selftest | icon FILE REPORT | run TEMP_DIR COMMAND_LINE "
      "[HOLD_FILE HOLD_MS]"
      " | run-limited TEMP_DIR COMMAND_LINE | window CLASS REPORT ID [WAIT_MS [look]] | link LINK REPORT\n",
      stderr);
  return 2;
}
