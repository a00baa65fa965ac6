// Version numbers as text, and the string fields of a version resource.
#include "pack/version_info.h"

#include <charconv>

namespace wexo::pack {

// Converts version numbers to and from text and looks up string fields. String scans the pairs in
// order, matches names exactly and returns a copy of the first match.
std::optional<std::string> VersionInfo::String(std::string_view name) const {
  for (const auto& [key, value] : Strings) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::string VersionText(const VersionNumber& number) {
  return std::to_string(number[0]) + "." + std::to_string(number[1]) + "." + std::to_string(number[2]) + "." +
         std::to_string(number[3]);
}

std::optional<VersionNumber> ParseVersionNumber(std::string_view text) {
  VersionNumber number{};
  std::size_t part = 0;
  while (true) {
    if (part == number.size() || text.empty() || text.front() < '0' || text.front() > '9')
      return std::nullopt;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number[part]);
    if (error != std::errc()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    ++part;
    if (text.empty()) return number;
    if (text.front() != '.') return std::nullopt;
    text.remove_prefix(1);
  }
}

}  // namespace wexo::pack
