// The English texts of the loader's own messages, built into the tool from
// examples/messages-en.txt, so that an installer needs no messages source of its own.
#pragma once

#include <string_view>

namespace wexo::cli {

/// What errors and warnings about the built-in texts call them.
inline constexpr std::string_view kBuiltInMessagesName = "built-in English messages";

/// The messages source the tool was built with.
std::string_view BuiltInMessagesSource() noexcept;

}  // namespace wexo::cli
