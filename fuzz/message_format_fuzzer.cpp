// Fuzzes message formatting over arbitrary patterns, arguments and room: the output stays within
// MaxLength, is terminated inside its buffer, and is always the uncut result cut to the room.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_inputs.h"
#include "messages/message_format.h"

namespace {

using wexo::ShortText;

constexpr std::uint16_t kWidestRoom = 0xFFFF;

// The buffer is exactly MaxLength + 1 bytes, so AddressSanitizer reports a single byte too many.
std::string Format(std::uint16_t maxLength, const char* pattern, const std::vector<ShortText>& arguments) {
  std::vector<char> destination(std::size_t{maxLength} + 1, '\x55');
  wexo::FormatMessageText(destination.data(), maxLength, pattern, arguments);
  const auto* end = static_cast<const char*>(std::memchr(destination.data(), '\0', destination.size()));
  WEXO_REQUIRE(end != nullptr);
  return std::string(destination.data(), static_cast<std::size_t>(end - destination.data()));
}

// Without arguments no marker selects anything: every percent sign stays, a doubled one once.
std::string WithoutArguments(const char* pattern) {
  std::string out;
  for (const char* p = pattern; *p != '\0'; ++p) {
    out += *p;
    if (p[0] == '%' && p[1] == '%') ++p;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = wexo::fuzz::DecodeMessageFormatInput({data, size});
  std::vector<ShortText> arguments;
  for (const auto& argument : input.arguments) arguments.emplace_back(std::string_view(argument));
  const char* pattern = input.patternPresent ? input.pattern.c_str() : nullptr;

  const std::string cut = Format(input.maxLength, pattern, arguments);
  const std::string whole = Format(kWidestRoom, pattern, arguments);
  WEXO_REQUIRE(cut.size() <= input.maxLength);
  WEXO_REQUIRE(cut == whole.substr(0, std::min<std::size_t>(whole.size(), input.maxLength)));

  if (pattern == nullptr) {
    WEXO_REQUIRE(whole.empty());
  } else if (std::strchr(pattern, '%') == nullptr) {
    WEXO_REQUIRE(whole == std::string(pattern).substr(0, kWidestRoom));
  } else if (arguments.empty()) {
    WEXO_REQUIRE(whole == WithoutArguments(pattern).substr(0, kWidestRoom));
  }

  WEXO_REQUIRE(wexo::FormatMessagePattern(pattern, arguments).View() ==
               whole.substr(0, ShortText::kMaxLength));
  return 0;
}
