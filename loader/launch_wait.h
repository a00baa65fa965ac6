// Starting the extracted setup program and waiting for it while the event queue is served.
#pragma once

#include <cstdint>
#include <string>

namespace wexo {

/// Starts exeName with params and returns its exit code once it has ended; raises message 87 when
/// it cannot be started, a command line too long for the platform included.
std::uint32_t LaunchAndWait(const std::string& exeName, const std::string& params);

}  // namespace wexo
