// What the loader sees of the operating system when the tool runs it in its own process: its own
// path and a "/SP-" command tail as the tool sets them, temporary files in a folder of the tool's,
// boxes captured rather than shown, and a start of the setup program noted rather than made.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace wexo::cli {

struct LoaderOs {
  // Set by the tool before the run.
  std::string OwnPath;
  std::filesystem::path TempDir;
  // The installer's digest record resource, which a running stub finds in its mapped image.
  std::optional<std::vector<std::uint8_t>> DigestRecord;
  // What the run did.
  std::optional<std::string> ErrorText;     // the last error box's text, exactly as it would show
  std::optional<std::string> ErrorCaption;  // none: the platform's default caption
  bool Started = false;                     // it asked to start the setup program
  std::uint64_t StartedProgramSize = 0;     // the size of the file it would have started
};

/// The one state the loader's OS functions work on in the tool; Reset() before each run.
LoaderOs& TheLoaderOs() noexcept;

}  // namespace wexo::cli
