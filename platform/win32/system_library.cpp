// Loading DLLs from System32 by full path.
#include "platform/win32/system_library.h"

#include <cwchar>

namespace wexo::win32 {

bool DllSearchRestricted() noexcept {
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  return kernel != nullptr && ::GetProcAddress(kernel, "SetDefaultDllDirectories") != nullptr;
}

HMODULE LoadSystemLibrary(const wchar_t* name) noexcept {
  wchar_t path[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(path, MAX_PATH);
  const std::size_t nameLength = std::wcslen(name);
  if (length == 0 || length + 1 + nameLength >= MAX_PATH) return nullptr;
  path[length] = L'\\';
  std::wmemcpy(path + length + 1, name, nameLength + 1);
  // Unrestricted, the altered search looks for the DLL's own imports in System32 first, not in
  // the installer's folder. Restricted, it would widen the search again, so it is left out.
  return ::LoadLibraryExW(path, nullptr, DllSearchRestricted() ? 0 : LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace wexo::win32
