// DLLs the loader loads on demand: from System32 by full path only, with their calls resolved by
// name, so that nothing a run loads late can come from the installer's folder.
#pragma once

#include <windows.h>

namespace wexo::win32 {

/// Whether the DLL search is restricted to System32: the stub restricts it at its start wherever
/// SetDefaultDllDirectories exists (everywhere but Windows 7 without its update).
bool DllSearchRestricted() noexcept;

/// Loads name from the System32 directory by full path; null when it cannot be loaded from there.
/// Where the search is not restricted, the DLL's own imports are looked for in System32 first.
HMODULE LoadSystemLibrary(const wchar_t* name) noexcept;

/// Resolves the export name of module into call; false, and call null, when it has none.
template <typename Call>
bool Resolve(HMODULE module, const char* name, Call& call) noexcept {
  call = reinterpret_cast<Call>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
  return call != nullptr;
}

}  // namespace wexo::win32
