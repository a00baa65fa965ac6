// The loader's command line: its own path, its tail, and the tail split into parameters.
#pragma once

#include <cstdint>

#include "platform/short_text.h"

namespace wexo {

/// The text after the program name, at most 255 characters, without its leading tabs and spaces.
ShortText CommandTail();
/// Stores the next parameter of the NUL-terminated text at position (empty when there is none)
/// and returns the position just after what it consumed.
const char* NextParam(const char* position, ShortText& parameter) noexcept;
/// The number of parameters in CommandTail().
std::int16_t QuotedParamCount();
/// 0: the own executable's path; 1..QuotedParamCount(): the parameters; else an empty text.
ShortText QuotedParam(std::int16_t number);
/// True when a parameter is a slash followed by name, ASCII letters compared without case.
bool HasSwitch(const ShortText& name);

}  // namespace wexo
