// Starting the extracted setup program and waiting for it while the event queue is served.
#pragma once

#include "platform/short_text.h"

namespace wexo {

/// Starts exeName with params and returns once it has ended; raises message 87 when it cannot be
/// started.
void LaunchAndWait(const ShortText& exeName, const ShortText& params);

}  // namespace wexo
