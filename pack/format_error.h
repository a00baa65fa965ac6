// The error of the readers of the files a user hands to pack (a stub, a setup program, an icon).
#pragma once

#include <stdexcept>

namespace wexo::pack {

/// A file that is not what it should be; what() is the reason, in words for the user.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace wexo::pack
