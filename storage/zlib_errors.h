// The error kinds by which compressed storage reports failure.
#pragma once

#include <string>

#include "platform/errors.h"

namespace wexo {

/// Common base of the zlib kinds; never raised itself.
class EZlibError : public Exception {
 protected:
  using Exception::Exception;
};

/// Damaged compressed data or a damaged block: "zlib: Compressed data is corrupted".
class EZlibDataError : public EZlibError {
 public:
  EZlibDataError() : EZlibError("zlib: Compressed data is corrupted") {}
};

/// An unexpected zlib result: "zlib: Internal error. Code %d".
class EZlibInternalError : public EZlibError {
 public:
  explicit EZlibInternalError(int code)
      : EZlibError("zlib: Internal error. Code " + std::to_string(code)), code_(code) {}
  int Code() const noexcept { return code_; }

 private:
  int code_;
};

}  // namespace wexo
