// The loader's command line: its own path, its tail, and the tail split into parameters.
#pragma once

#include <cstdint>
#include <string>

#include "platform/short_text.h"

namespace wexo {

/// The text after the program name, whole, without its leading tabs and spaces.
std::string CommandTail();
/// Stores the next parameter of the NUL-terminated text at position (empty when there is none)
/// and returns the position just after what it consumed.
const char* NextParam(const char* position, ShortText& parameter) noexcept;
/// The number of parameters in CommandTail().
std::int16_t QuotedParamCount();
/// 0: the own executable's path (cut to 255, for display only); 1..QuotedParamCount(): the
/// parameters; else an empty text.
ShortText QuotedParam(std::int16_t number);
/// True when a parameter is a slash followed by name, ASCII letters compared without case.
bool HasSwitch(const ShortText& name);

}  // namespace wexo
