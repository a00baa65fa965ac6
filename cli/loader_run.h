// Runs the loader itself in this process on an installer, over the tool's own OS layer for it
// (cli/loader_os.h): nothing is shown and nothing is started; what the loader would show or start
// is recorded instead.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wexo::cli {

struct LoaderOutcome {
  std::optional<std::string> ErrorText;     // the error box's text exactly as the box shows it
  std::optional<std::string> ErrorCaption;  // none: the platform's default caption
  bool Started = false;                     // it would have started the setup program
  std::uint64_t StartedProgramSize = 0;     // the size of the program it would have started
};

/// Runs the loader as if the installer at path were started with "/SP-". expectedProgramSize
/// sizes the progress line; 0 shows none. Leaves the OS layer and the message table as it found
/// them and removes every file the run made. digestRecord is the record resource the stub carries,
/// which a started stub would find in its image; none when it carries none.
LoaderOutcome RunLoaderOnInstaller(
    const std::string& path, std::uint64_t expectedProgramSize,
    const std::optional<std::vector<std::uint8_t>>& digestRecord = std::nullopt);

}  // namespace wexo::cli
