// The program's entry: find the payload in the own file, hand off to the setup program, and show
// every error in one box.
#pragma once

#include "loader/loader_state.h"
#include "platform/short_text.h"

namespace wexo {

/// The whole run. Every error ends in one error box; returns the exit code, which is always 0.
int RunLoader() noexcept;
/// Reads and tests the marker and the index of the open own file; raises the damaged-payload
/// error (RaiseDamaged) or an I/O error.
void LocatePayload(LoaderState& state);
/// Shows the error box, with "." appended after a last character above 0x2E.
void ShowFatalError(const ShortText& text) noexcept;

}  // namespace wexo
