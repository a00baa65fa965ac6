// The scriptable stand-in for the operating system on the host: it records every box, beep and
// start, answers boxes as scripted, and hands out temporary files in a directory of the test's.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wexo::host {

struct BoxRecord {
  std::string text;
  std::optional<std::string> caption;  // none: the platform's default caption
  std::uint32_t style = 0;
  std::uint16_t codePage = 0;  // the code page the texts were given in; 0 the system's
};

struct LaunchRecord {
  std::string program;
  std::string commandLine;  // the program's name quoted, a blank and the parameters
  std::string workingDirectory;
  std::string programBytes;  // the program file as it was when it was started
  bool programExisted = false;
};

struct OsDouble {
  // Scripted inputs.
  std::string ownPath;
  std::string commandTail;
  std::deque<int> answers;  // answers to the next boxes; when empty: Yes to a question, else OK
  std::filesystem::path tempDir = std::filesystem::temp_directory_path();
  bool failTempFile = false;
  bool failStart = false;
  int inputRoundsBeforeEnd = 0;  // wake-ups with queued input before the program ends
  std::uint32_t exitCode = 0;    // the started program's exit code
  // The running image's headers; none: the own file's first kImageHeaderSize bytes as they are
  // when asked for, which is what mapping the own file gives.
  std::optional<std::string> ownImage;
  std::size_t imageMayDifferOffset = 0;
  std::size_t imageMayDifferSize = 0;
  // The digest record resource of the running image; none: the image carries none.
  std::optional<std::string> digestRecord;
  std::function<void(const LaunchRecord&)> onStart;  // runs while the started program "runs"
  std::function<void()> onCommandTail;               // runs whenever the raw tail is asked for; may raise
  std::function<void(const std::string&)> onOpen;    // runs before a byte file opens an existing file
  std::function<void()> onHoldForReading;            // runs before a written file is held for reading
  // The ANSI code page's best fit, from UTF-8 to UTF-8; none: every character survives.
  std::function<std::string(std::string_view)> systemCodePageForm;

  // What the run did.
  std::vector<BoxRecord> boxes;
  std::vector<std::uint32_t> beeps;
  std::vector<std::string> tempFiles;  // every temporary file handed out
  std::vector<std::string> removedTempFiles;
  std::vector<LaunchRecord> launches;
  int drains = 0;         // times the event queue was drained
  int waitsAfterEnd = 0;  // waits on a program that had already ended
  int atExitRegistrations = 0;
  std::vector<std::pair<std::string, std::string>> environment;  // set for programs started later
  std::string imageRead;              // the backing of the own file's headers when read
  bool privateDirectoryHeld = false;  // made and not yet removed

  /// Back to the defaults, keeping nothing of an earlier run.
  void Reset() { *this = OsDouble{}; }
};

/// How much of the own file stands for the running image's headers when no image is scripted.
inline constexpr std::size_t kImageHeaderSize = 1024;

/// The one instance the host's OS functions use.
OsDouble& Os() noexcept;

}  // namespace wexo::host
