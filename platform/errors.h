// The error kinds every subsystem raises: the base kind and the platform's own two.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace wexo {

/// The base kind: an error that carries the text the user is shown.
class Exception : public std::exception {
 public:
  explicit Exception(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }
  const std::string& Text() const noexcept { return text_; }

 private:
  std::string text_;
};

/// A failed byte file operation; the text comes from the code table ("File not found", ...).
class EInOutError : public Exception {
 public:
  explicit EInOutError(int code);
  int Code() const noexcept { return code_; }

 private:
  int code_;
};

/// The heap could not satisfy a request.
class EOutOfMemory : public Exception {
 public:
  EOutOfMemory() : Exception("Out of memory") {}
};

/// The I/O error codes that have texts of their own; any other code reads "I/O error %d".
namespace io_code {
inline constexpr int kFileNotFound = 2;
inline constexpr int kInvalidFilename = 3;
inline constexpr int kTooManyOpenFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidDrive = 15;
inline constexpr int kReadBeyondEnd = 100;
inline constexpr int kDiskFull = 101;
inline constexpr int kInvalidNumericInput = 106;
inline constexpr int kNegativeSeek = 131;
}  // namespace io_code

/// The text the code table gives for an I/O error code.
std::string InOutErrorText(int code);

}  // namespace wexo
