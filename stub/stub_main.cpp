// The stub's entry point: harden the process, arrange the message table's release, run the loader.
#include <windows.h>

#include "loader/run_loader.h"
#include "messages/message_table.h"

namespace {

// An installer is started from the Downloads folder, where anybody's stray DLL may lie; from here
// on every DLL the process loads comes from System32. Windows that lack the call (Windows 7 without
// its update) at least drop the current directory from the search.
void RestrictDllSearch() noexcept {
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  using SetDllDirectoryFn = BOOL(WINAPI*)(LPCWSTR);
  // The calls are looked up, not imported, so that a Windows without them still starts the stub.
  if (const auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
          reinterpret_cast<void (*)()>(::GetProcAddress(kernel, "SetDefaultDllDirectories")))) {
    setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
  } else if (const auto setDirectory = reinterpret_cast<SetDllDirectoryFn>(
                 reinterpret_cast<void (*)()>(::GetProcAddress(kernel, "SetDllDirectoryW")))) {
    setDirectory(L"");
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  RestrictDllSearch();
  // Removable and network media raise no system boxes of their own; the loader reports errors.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  wexo::RegisterMessageTableRelease();
  return wexo::RunLoader();
}
