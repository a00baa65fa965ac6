// The program's entry: find the payload in the own file, hand off to the setup program, and show
// every error in one box.
#pragma once

#include "loader/loader_state.h"
#include "platform/short_text.h"

namespace wexo {

/// The exit statuses of a run that did not end in the setup program's own: the codes deployment
/// tools read as "cancelled by the user" and "fatal error".
inline constexpr int kExitCancelled = 1602;
inline constexpr int kExitFailed = 1603;

/// The whole run. Every error ends in one error box (none with the switch /NB-) and kExitFailed;
/// the answer No gives kExitCancelled, a run that started the setup program its exit code.
int RunLoader() noexcept;
/// Compares the own file's headers with the running image's; a difference is the damaged payload.
void MatchRunningImage(LoaderState& state);
/// Reads and tests the marker and the index of the open own file; raises the damaged-payload
/// error (RaiseDamaged) or an I/O error.
void LocatePayload(LoaderState& state);
/// Shows the error box, with "." appended after a last character above 0x2E; its texts are in the
/// messages' code page.
void ShowFatalError(const ShortText& text) noexcept;

}  // namespace wexo
