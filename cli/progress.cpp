// The progress line on standard error.
#include "cli/progress.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace wexo::cli {

namespace {
// Draws one progress line on standard error by returning to its start and writing over it. The
// file-wide values here are set by EnableProgress and ReadProgressTestHooks; a Progress reads
// progressEnabled and stopAt once, in its constructor, so both calls must come before it. Update
// then decides whether to draw, and Finish, which the destructor also calls, erases the line.
bool progressEnabled = false;
std::int64_t clockStepMs = 0;  // 0: the steady clock
std::chrono::steady_clock::time_point steppedNow{};
std::string stopAt;

std::chrono::steady_clock::time_point Now() noexcept {
  if (clockStepMs == 0) return std::chrono::steady_clock::now();
  // With a step of 100, a drawing at 100 is followed by updates at 200 and 300 that are skipped
  // and one at 400 that draws, being 300 ms later.
  steppedNow += std::chrono::milliseconds(clockStepMs);
  return steppedNow;
}

constexpr double kMegabyte = 1 << 20;

#ifdef _WIN32
// A console draws the line's escape sequences only once it is asked to.
bool StandardErrorIsTerminal() noexcept {
  const HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (_isatty(_fileno(stderr)) == 0 || !GetConsoleMode(console, &mode)) return false;
  return SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}
#else
bool StandardErrorIsTerminal() noexcept { return ::isatty(STDERR_FILENO) == 1; }
#endif

}  // namespace

void EnableProgress(bool enabled) noexcept { progressEnabled = enabled && StandardErrorIsTerminal(); }

void ReadProgressTestHooks() noexcept {
  const char* step = std::getenv("WEXO_TEST_CLOCK_STEP_MS");
  clockStepMs = step != nullptr ? std::strtoll(step, nullptr, 10) : 0;
  const char* stop = std::getenv("WEXO_TEST_STOP_AT");
  try {
    // The assignment may allocate and throw, which noexcept would turn into termination.
    stopAt = stop != nullptr ? stop : "";
  } catch (...) {
    stopAt.clear();
  }
}

Progress::Progress(std::string label, std::uint64_t total) noexcept
    : label_(std::move(label)),
      total_(total),
      shown_(progressEnabled && total >= kProgressThreshold),
      stopInside_(!stopAt.empty() && label_.ends_with(stopAt)) {}

Progress::~Progress() { Finish(); }

void Progress::Update(std::uint64_t done) noexcept {
#ifndef _WIN32
  if (stopInside_ && done > 0 && done < total_) {
    stopInside_ = false;
    std::raise(SIGSTOP);
  }
#endif
  if (!shown_ || complete_) return;
  const auto now = Now();
  const bool last = done >= total_;
  if (drawn_ && !last && now - lastDrawn_ < kRedrawInterval) return;
  if (last) done = total_;
  drawn_ = true;
  complete_ = last;
  lastDrawn_ = now;
  std::fprintf(stderr, "\r%s: %.1f of %.1f MB (%d%%)\033[K", label_.c_str(),
               static_cast<double>(done) / kMegabyte, static_cast<double>(total_) / kMegabyte,
               static_cast<int>(total_ == 0 ? 100 : done * 100 / total_));
  std::fflush(stderr);
}

void Progress::Finish() noexcept {
  if (shown_ && drawn_) std::fputs("\r\033[K", stderr);
  shown_ = false;
}

}  // namespace wexo::cli
