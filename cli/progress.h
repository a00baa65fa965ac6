// The progress line the tool shows on a terminal while it works on large files.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace wexo::cli {

/// Whether progress lines may be shown: not --quiet and standard error is a terminal.
void EnableProgress(bool enabled) noexcept;

/// Two hooks for the tool's tests, read from the environment once, so that no test depends on the
/// machine's speed: WEXO_TEST_CLOCK_STEP_MS=n makes the progress clock advance n ms at each
/// reading instead of running; WEXO_TEST_STOP_AT=label makes the process stop itself (SIGSTOP,
/// POSIX only) at the first update of the progress named label that lies strictly inside its
/// work, for a test that waits for the stop and then signals it there.
void ReadProgressTestHooks() noexcept;

/// One progress line on standard error, "label: done of total MB (percent)", shown only when
/// progress is enabled and the work is at least kProgressThreshold bytes, and redrawn at most
/// every kRedrawInterval so that a fast phase does not flood a slow terminal. The line is cleared
/// by Finish() or when the object goes.
class Progress {
 public:
  static constexpr std::uint64_t kProgressThreshold = 4u << 20;
  static constexpr std::chrono::milliseconds kRedrawInterval{250};

  Progress(std::string label, std::uint64_t total) noexcept;
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  /// Records done of the total; draws the line when the last drawing is old enough, and always for
  /// the first update and the last one.
  void Update(std::uint64_t done) noexcept;
  /// Clears the line; later updates draw nothing.
  void Finish() noexcept;

 private:
  std::string label_;
  std::uint64_t total_;
  bool shown_;
  bool stopInside_;  // WEXO_TEST_STOP_AT names this progress
  bool drawn_ = false;
  bool complete_ = false;
  std::chrono::steady_clock::time_point lastDrawn_{};
};

}  // namespace wexo::cli
