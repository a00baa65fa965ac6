// USER32 loaded by full System32 path when the first box or beep is due, with the helpers a box
// pulls in taken from System32 first where the system cannot restrict the DLL search.
#include "platform/win32/window_system.h"

#include "platform/win32/system_library.h"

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

bool LoadTable() noexcept {
  if (!DllSearchRestricted()) {
    // Any helper missing from System32 would be searched for where it must not be: then no box.
    for (const wchar_t* helper : kBoxHelpers) {
      if (LoadSystemLibrary(helper) == nullptr) return false;
    }
  }
  const HMODULE user = LoadSystemLibrary(L"user32.dll");
  if (user == nullptr) return false;
  // Stays loaded to the end of the process: boxes and the wait use it until then.
  return Resolve(user, "MessageBoxW", table.MessageBoxW) && Resolve(user, "MessageBeep", table.MessageBeep) &&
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
