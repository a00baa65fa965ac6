// Runs the loader itself in this process on an installer, with the host's stand-in for the
// operating system scripted so that nothing is shown and nothing is started: what the loader
// would show or start is recorded instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace wexo::cli {

struct LoaderOutcome {
  std::optional<std::string> ErrorText;     // the error box's text exactly as the box shows it
  std::optional<std::string> ErrorCaption;  // none: the platform's default caption
  bool Started = false;                     // it would have started the setup program
  std::string StartedProgram;               // the bytes of the program it would have started
};

/// Runs the loader as if the installer at path were started with "/SP-". expectedProgramSize
/// sizes the progress line; 0 shows none. Leaves the stand-in and the message table as it found
/// them and removes every file the run made.
LoaderOutcome RunLoaderOnInstaller(const std::string& path, std::uint64_t expectedProgramSize);

}  // namespace wexo::cli
