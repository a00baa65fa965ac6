// The second half of a run: messages, summary, prompt, extraction, start and wait.
#pragma once

#include "loader/loader_state.h"

namespace wexo {

/// Runs the hand-off on a located payload. Returns when the setup program has ended, or when the
/// start prompt was answered with anything but Yes. Every failure is raised.
void HandOffToSetup(LoaderState& state);

}  // namespace wexo
