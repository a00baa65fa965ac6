// The progress line the tool shows on a terminal while it works on large files.
#pragma once

#include <cstdint>
#include <string>

namespace wexo::cli {

/// Whether progress lines may be shown: not --quiet and standard error is a terminal.
void EnableProgress(bool enabled) noexcept;

/// One progress line on standard error, shown only when progress is enabled and the work is at
/// least kProgressThreshold bytes; the line is cleared when the object goes.
class Progress {
 public:
  static constexpr std::uint64_t kProgressThreshold = 4u << 20;

  Progress(std::string label, std::uint64_t total) noexcept;
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  /// Shows done of the total, as a percentage; cheap when nothing changed.
  void Update(std::uint64_t done) noexcept;

 private:
  std::string label_;
  std::uint64_t total_;
  bool shown_;
  int lastPercent_ = -1;
};

}  // namespace wexo::cli
