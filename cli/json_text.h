// A text as a JSON string, for the commands' --json output.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace wexo::cli {

/// text (UTF-8) in quotes, with quotes, backslashes and control characters escaped.
inline std::string JsonText(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace wexo::cli
