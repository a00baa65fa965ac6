// USER32 loaded by full System32 path when the first box or beep is due, with the helpers a box
// pulls in taken from System32 first where the system cannot restrict the DLL search.
#include "platform/win32/window_system.h"

#include <cwchar>

namespace wexo::win32 {

namespace {

enum class Load { kNotYet, kDone, kFailed };
Load load = Load::kNotYet;
WindowSystem table{};

// What USER32 loads by base name once a box is drawn. Without SetDefaultDllDirectories (Windows 7
// without its update) such a load searches the installer's folder first, usually Downloads, where
// anybody may have left a uxtheme.dll. Loaded from System32 beforehand, each name is taken: a later
// load by base name gets the module already there.
constexpr const wchar_t* kBoxHelpers[] = {L"uxtheme.dll", L"dwmapi.dll", L"comctl32.dll"};

bool SearchRestricted() noexcept {
  // The stub restricts the search at its start when the call exists; where it does not, nothing did.
  const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
  return kernel != nullptr && ::GetProcAddress(kernel, "SetDefaultDllDirectories") != nullptr;
}

HMODULE LoadFromSystem32(const wchar_t* name, bool restricted) noexcept {
  wchar_t path[MAX_PATH];
  const UINT length = ::GetSystemDirectoryW(path, MAX_PATH);
  const std::size_t nameLength = std::wcslen(name);
  if (length == 0 || length + 1 + nameLength >= MAX_PATH) return nullptr;
  path[length] = L'\\';
  std::wmemcpy(path + length + 1, name, nameLength + 1);
  // Unrestricted, the altered search looks for the DLL's own imports in System32 first, not in
  // the installer's folder. Restricted, it would widen the search again, so it is left out.
  return ::LoadLibraryExW(path, nullptr, restricted ? 0 : LOAD_WITH_ALTERED_SEARCH_PATH);
}

template <typename Call>
bool Resolve(HMODULE module, const char* name, Call& call) noexcept {
  call = reinterpret_cast<Call>(reinterpret_cast<void (*)()>(::GetProcAddress(module, name)));
  return call != nullptr;
}

bool LoadTable() noexcept {
  const bool restricted = SearchRestricted();
  if (!restricted) {
    // Any helper missing from System32 would be searched for where it must not be: then no box.
    for (const wchar_t* helper : kBoxHelpers) {
      if (LoadFromSystem32(helper, false) == nullptr) return false;
    }
  }
  const HMODULE user = LoadFromSystem32(L"user32.dll", restricted);
  if (user == nullptr) return false;
  // Stays loaded to the end of the process: boxes and the wait use it until then.
  return Resolve(user, "MessageBoxW", table.MessageBoxW) && Resolve(user, "MessageBoxA", table.MessageBoxA) &&
         Resolve(user, "MessageBeep", table.MessageBeep) &&
         Resolve(user, "MsgWaitForMultipleObjectsEx", table.MsgWaitForMultipleObjectsEx) &&
         Resolve(user, "PeekMessageW", table.PeekMessageW) &&
         Resolve(user, "TranslateMessage", table.TranslateMessage) &&
         Resolve(user, "DispatchMessageW", table.DispatchMessageW);
}

}  // namespace

const WindowSystem* LoadWindowSystem() noexcept {
  if (load == Load::kNotYet) load = LoadTable() ? Load::kDone : Load::kFailed;
  return LoadedWindowSystem();
}

const WindowSystem* LoadedWindowSystem() noexcept { return load == Load::kDone ? &table : nullptr; }

}  // namespace wexo::win32
