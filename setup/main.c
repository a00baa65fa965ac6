/* wexo-setup, the stock setup program: installs the folder a Wexo installer carries. Started by the
 * installer's loader it installs (with its window, or unattended with /NB-); started as the
 * installed uninstaller (/UNINSTALL) it removes the installation. */
#include "setup.h"

#include <stdlib.h>
#include <string.h>

static void ShowError(const Setup* setup, const char* text) {
  if (setup->unattended) return;
  wchar_t* caption = SetupText(setup->installer, TEXT_CAPTION,
                               setup->product != NULL ? setup->product->name : "", NULL, NULL);
  wchar_t* body = SetupText(setup->installer, TEXT_FAILED, text, NULL, NULL);
  MessageBoxW(NULL, body != NULL ? body : L"Setup failed.", caption != NULL ? caption : L"Setup",
              MB_OK | MB_ICONERROR);
  free(caption);
  free(body);
}

static int Install(const wexo_hand_off* hand_off, const SetupParameters* p) {
  Setup setup;
  memset(&setup, 0, sizeof setup);
  setup.progress = wexo_progress_create();
  InitializeCriticalSection(&setup.lock);
  setup.unattended = p->unattended;
  setup.allow = p->allow;
  setup.admin = IsElevated();
  setup.elevated = setup.admin;
  setup.desktop = !p->no_desktop;
  /* Unattended, the switch is the acceptance, as the README says; started again elevated, the
   * window that asked for it showed the license. */
  setup.license_accepted = p->unattended || p->elevated_once;
  setup.installer_path = hand_off->installer;
  setup.log = p->log;
  setup.parameters = hand_off->parameters;
  /* A failed open leaves no handle to ask, so its detail comes through the call itself. */
  char openDetail[512] = "";
  /* Every file is read and checked as it is installed, and nothing is kept that failed: the
   * installation data's digest need not be taken first. */
  wexo_error e =
      wexo_open_flags(hand_off, WEXO_OPEN_FILES_CHECKED, &setup.installer, openDetail, sizeof openDetail);
  if (e == WEXO_OK && wexo_read_messages(setup.installer) != WEXO_OK)
    Log("the installer's messages cannot be read");
  if (e == WEXO_OK) e = wexo_open_files(setup.installer, &setup.files);
  if (e != WEXO_OK) {
    const char* detail = setup.installer != NULL ? wexo_error_detail(setup.installer) : openDetail;
    Fail(&setup, "%s%s%s", wexo_error_text(e), detail[0] != '\0' ? ": " : "", detail);
    ShowError(&setup, setup.error);
    wexo_close(setup.installer);
    return SETUP_EXIT_FAILED;
  }
  setup.product = wexo_files_product(setup.files);
  const int choice = (setup.product->flags & WEXO_PRODUCT_SCOPE_CHOICE) != 0;
  if (choice) {
    /* The user's choice: /ALLUSERS (which the window passes on when it asks for elevation), else
     * for this user unless this id is installed for all users already. */
    setup.elevated = p->all_users;
    setup.scope_fixed = p->all_users && p->elevated_once;
  }
  /* Packed for all users, the installer's manifest asks for elevation; without it (the manifest
   * bypassed, or elevation refused by a policy) a per-user install would not be what was packed. */
  const int needsAdmin = (setup.product->flags & WEXO_PRODUCT_ALL_USERS) != 0 ||
                         (choice && setup.elevated && (p->unattended || p->elevated_once));
  if (needsAdmin && !setup.admin) {
    Fail(&setup, "%s is %s for all users, which needs administrator rights: start it as administrator",
         setup.product->name,
         (setup.product->flags & WEXO_PRODUCT_ALL_USERS) != 0 ? "packed to install"
                                                              : "to be installed (/ALLUSERS)");
    ShowError(&setup, setup.error);
    Log("exit status %d", SETUP_EXIT_FAILED);
    wexo_files_close(setup.files);
    wexo_close(setup.installer);
    return SETUP_EXIT_FAILED;
  }
  if (setup.product->license != NULL && p->unattended) Log("the license is accepted by the switch");
  Log("product: %s %s (%s), %s", setup.product->name, setup.product->version, setup.product->publisher,
      setup.elevated ? "for all users" : "for this user");
  /* This id installed in any registry view or scope the run may write, whichever build put it there. */
  wchar_t* folder = NULL;
  int status;
  int found = FindEarlier(&setup);
  if (found && choice && !setup.elevated && !p->unattended && FoundForAllUsers(&setup)) {
    setup.elevated = 1;
    found = FindEarlier(&setup);
  }
  if (!found)
    Fail(&setup, "out of memory");
  else if (p->directory != NULL)
    folder = _wcsdup(p->directory);
  else if ((folder = EarlierFolder(&setup)) == NULL)
    folder = DefaultTarget(&setup);
  if (folder == NULL) {
    Fail(&setup, "no folder to install to");
    status = SETUP_EXIT_FAILED;
  } else if (p->unattended) {
    status = !SetTarget(&setup, folder) ? SETUP_EXIT_FAILED : CheckTarget(&setup);
    if (status == SETUP_EXIT_OK)
      status = InstallTarget(&setup);
    else
      Log("exit status %d", status);
  } else {
    status = RunWindow(&setup, folder);
  }
  if (status == SETUP_EXIT_FAILED && setup.window == NULL) ShowError(&setup, setup.error);
  free(folder);
  free(setup.target);
  free(setup.long_target);
  for (size_t i = 0; i < setup.old_file_count; ++i) free(setup.old_files[i]);
  for (size_t i = 0; i < setup.old_folder_count; ++i) free(setup.old_folders[i]);
  free(setup.old_files);
  free(setup.old_folders);
  free(setup.actions);
  free(setup.pins);
  FreeEarlier(&setup);
  wexo_progress_free(setup.progress);
  wexo_files_close(setup.files);
  wexo_close(setup.installer);
  return status;
}

/* The command line after the program's own name. */
static const wchar_t* Tail(const wchar_t* line) {
  if (*line == L'"') {
    const wchar_t* close = wcschr(line + 1, L'"');
    line = close != NULL ? close + 1 : line + wcslen(line);
  } else {
    while (*line != L'\0' && *line != L' ' && *line != L'\t') ++line;
  }
  return line;
}

static int Run(void) {
  /* No folder of ours stays busy as the current one: not the loader's temporary folder, which it
   * removes when this program ends, and not the target, which the uninstaller removes. */
  wchar_t system[MAX_PATH];
  if (GetSystemDirectoryW(system, MAX_PATH) > 0) SetCurrentDirectoryW(system);
  /* DLLs only from System32: this program starts from a temp folder, or from the installed one. */
  typedef BOOL(WINAPI * SetDirectories)(DWORD);
  const SetDirectories set = (SetDirectories)(void (*)(void))GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                                                                            "SetDefaultDllDirectories");
  if (set != NULL) set(0x00000800 /* LOAD_LIBRARY_SEARCH_SYSTEM32 */);
  wexo_hand_off hand_off;
  SetupParameters p;
  int status;
  if (wexo_parse_own_command_line(&hand_off) == WEXO_OK) {
    wchar_t* parameters = WideOf(hand_off.parameters);
    ParseSetupParameters(parameters, &p);
    free(parameters);
    /* The window's folder dialog and the programs it starts want COM on this thread. Unattended
     * nothing does (a shortcut takes it for itself): under Wine a thread's COM starts a desktop
     * process, a tenth of a second of every silent install. */
    if (!p.unattended) CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    /* Started again elevated from the window, the run goes on in the log the window began. */
    OpenLog(p.log, p.elevated_once);
    status = Install(&hand_off, &p);
    wexo_free_hand_off(&hand_off);
  } else {
    ParseSetupParameters(Tail(GetCommandLineW()), &p);
    CoInitializeEx(NULL, COINIT_APARTMENTTHREADED);
    if (p.repair) {
      OpenLog(p.log, 0);
      status = RunRepair(&p);
    } else if (p.uninstall) {
      OpenLog(p.log, p.target != NULL);
      status = RunUninstaller(&p);
    } else {
      status = SETUP_EXIT_FAILED;
      if (!p.unattended) {
        wchar_t* text = SetupText(NULL, TEXT_NOT_STARTED, NULL, NULL, NULL);
        MessageBoxW(NULL, text != NULL ? text : L"", L"Setup", MB_OK | MB_ICONERROR);
        free(text);
      }
    }
  }
  FreeSetupParameters(&p);
  CloseLog();
  return status;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR line, int show) {
  (void)instance;
  (void)previous;
  (void)line;
  (void)show;
  ExitProcess((UINT)Run());
}
