// The error of the readers of the files a user hands to pack (a stub, a setup program, an icon).
#pragma once

#include "platform/errors.h"

namespace wexo::pack {

/// A file that is not what it should be; what() is the reason, in words for the user.
class FormatError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace wexo::pack
