// USER32 on demand: the calls a box and the queue-serving wait need, loaded from System32 the first
// time a box is due. A run that shows no box never maps the windowing system, and its thread never
// gets a message queue.
#pragma once

#include <windows.h>

namespace wexo::win32 {

/// The USER32 calls the loader makes, resolved from the one copy of USER32 in System32.
struct WindowSystem {
  decltype(&::MessageBoxW) MessageBoxW;
  decltype(&::MessageBeep) MessageBeep;
  decltype(&::MsgWaitForMultipleObjectsEx) MsgWaitForMultipleObjectsEx;
  decltype(&::PeekMessageW) PeekMessageW;
  decltype(&::TranslateMessage) TranslateMessage;
  decltype(&::DispatchMessageW) DispatchMessageW;
};

/// Loads USER32 on the first call and resolves every call of the table; null when that failed,
/// and then on every later call too (no box can be shown safely).
const WindowSystem* LoadWindowSystem() noexcept;
/// The table if an earlier LoadWindowSystem loaded it, else null; loads nothing.
const WindowSystem* LoadedWindowSystem() noexcept;

}  // namespace wexo::win32
