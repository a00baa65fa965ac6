// The errors of the wexo tool and the exit status each kind of outcome ends with.
#pragma once

#include <string>

#include "platform/errors.h"

namespace wexo::cli {

inline constexpr int kExitOk = 0;
/// The file fails a check of the installer (verify, and info or extract on a damaged file).
inline constexpr int kExitNotSound = 1;
inline constexpr int kExitUsage = 2;
/// An input could not be read or refused, or an output could not be written.
inline constexpr int kExitInputError = 3;
/// The loader's checks pass, but a part that only the setup program reads fails its check.
inline constexpr int kExitReaderRefuses = 4;

/// A command line the tool cannot act on; the text says what is wrong.
class UsageError : public Exception {
 public:
  using Exception::Exception;
};

/// An input file that cannot be read or is refused, or an output that cannot be written; the text
/// names the file and the reason.
class InputError : public Exception {
 public:
  InputError(const std::string& file, const std::string& reason) : Exception(file + ": " + reason) {}
};

/// A file that fails a check of the installer, found by extract; the text says what is wrong where,
/// the exit status at which level (kExitNotSound or kExitReaderRefuses).
class NotSoundError : public Exception {
 public:
  explicit NotSoundError(std::string text, int exitStatus = kExitNotSound)
      : Exception(std::move(text)), exitStatus_(exitStatus) {}
  int ExitStatus() const noexcept { return exitStatus_; }

 private:
  int exitStatus_;
};

}  // namespace wexo::cli
