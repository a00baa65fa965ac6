// The loader's command line: its own path, its tail, and the tail split into parameters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/short_text.h"

namespace wexo {

/// The text after the program name, whole, without its leading tabs and spaces.
std::string CommandTail();
/// The arguments of text as CommandLineToArgvW splits the ones after the program's name
/// (format/wexo_arguments.h), each whole.
std::vector<std::string> SplitParameters(std::string_view text);
/// True when a program of the system's ANSI code page splits text into the same arguments as a
/// wide one does, each the ANSI form of the wide one (SystemCodePageForm).
bool AnsiSplitAgrees(std::string_view text);
/// The number of parameters in CommandTail().
std::int16_t QuotedParamCount();
/// 0: the own executable's path (cut to 255, for display only); 1..QuotedParamCount(): the
/// parameters, cut to 255; else an empty text.
ShortText QuotedParam(std::int16_t number);
/// True when a parameter is a slash followed by name, ASCII letters compared without case.
bool HasSwitch(const ShortText& name);

}  // namespace wexo
