// The scriptable stand-in for the operating system on the host: it records every box, beep and
// start, answers boxes as scripted, and hands out temporary files in a directory of the test's.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace wexo::host {

struct BoxRecord {
  std::string text;
  std::optional<std::string> caption;  // none: the platform's default caption
  std::uint32_t style = 0;
};

struct LaunchRecord {
  std::string program;
  std::string commandLine;    // the program's name, a blank and the parameters
  std::string programBytes;   // the program file as it was when it was started
  bool programExisted = false;
};

struct OsDouble {
  // Scripted inputs.
  std::string ownPath;
  std::string commandTail;
  std::deque<int> answers;    // answers to the next boxes; when empty: Yes to a question, else OK
  std::filesystem::path tempDir = std::filesystem::temp_directory_path();
  bool failTempFile = false;
  bool failStart = false;
  int inputRoundsBeforeEnd = 0;              // wake-ups with queued input before the program ends
  std::function<void(const LaunchRecord&)> onStart;  // runs while the started program "runs"
  std::function<void()> onCommandTail;       // runs whenever the raw tail is asked for; may raise

  // What the run did.
  std::vector<BoxRecord> boxes;
  std::vector<std::uint32_t> beeps;
  std::vector<std::string> tempFiles;        // every temporary file handed out
  std::vector<std::string> removedTempFiles;
  std::vector<LaunchRecord> launches;
  int drains = 0;                            // times the event queue was drained
  int waitsAfterEnd = 0;                     // waits on a program that had already ended
  int atExitRegistrations = 0;

  /// Back to the defaults, keeping nothing of an earlier run.
  void Reset() { *this = OsDouble{}; }
};

/// The one instance the host's OS functions use.
OsDouble& Os() noexcept;

}  // namespace wexo::host
