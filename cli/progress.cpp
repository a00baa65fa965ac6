// The progress line on standard error.
#include "cli/progress.h"

#include <unistd.h>

#include <cstdio>

namespace wexo::cli {

namespace {
bool progressEnabled = false;
}  // namespace

void EnableProgress(bool enabled) noexcept { progressEnabled = enabled && ::isatty(STDERR_FILENO) == 1; }

Progress::Progress(std::string label, std::uint64_t total) noexcept
    : label_(std::move(label)), total_(total), shown_(progressEnabled && total >= kProgressThreshold) {}

Progress::~Progress() {
  if (shown_ && lastPercent_ >= 0) std::fputs("\r\033[K", stderr);
}

void Progress::Update(std::uint64_t done) noexcept {
  if (!shown_) return;
  const int percent = static_cast<int>(done >= total_ ? 100 : done * 100 / total_);
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  std::fprintf(stderr, "\r%s: %3d%% of %.1f MB", label_.c_str(), percent,
               static_cast<double>(total_) / (1 << 20));
  std::fflush(stderr);
}

}  // namespace wexo::cli
