// The loader's command line: its tail, the tail split into parameters, and the switch test.
#include "loader/command_line.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/os.h"

namespace wexo {

namespace {

constexpr char kQuote = '"';
// NextParam gathers a parameter here before cutting it to 255 characters. Parameters serve only
// the switch tests; the tail itself reaches the setup program whole.
constexpr std::size_t kParamBufferSize = 4096;

// Every control character counts as a blank when splitting, not only tab and space.
bool IsBlank(char c) noexcept {
  const auto code = static_cast<unsigned char>(c);
  return code >= 1 && code <= 32;
}

char UpperAscii(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return UpperAscii(x) == UpperAscii(y); });
}

}  // namespace

std::string CommandTail() {
  std::string raw = RawCommandTail();
  const std::size_t first = raw.find_first_not_of("\t ");
  if (first == std::string::npos) return {};
  raw.erase(0, first);
  return raw;
}

const char* NextParam(const char* position, ShortText& parameter) noexcept {
  // A pair of quotation marks before a parameter is skipped as if it were a blank.
  for (;;) {
    while (IsBlank(*position)) ++position;
    if (position[0] != kQuote || position[1] != kQuote) break;
    position += 2;
  }

  char collected[kParamBufferSize];
  std::size_t count = 0;
  while (static_cast<unsigned char>(*position) > 32 && count < kParamBufferSize) {
    if (*position != kQuote) {
      collected[count++] = *position++;
      continue;
    }
    ++position;
    // A quoted run is consumed to its end even when the buffer is full: what does not fit is
    // dropped, so a long run is never split into further parameters at its blanks.
    while (*position != '\0' && *position != kQuote) {
      if (count < kParamBufferSize) collected[count++] = *position;
      ++position;
    }
    if (*position == kQuote) ++position;
  }
  parameter = ShortText(std::string_view(collected, std::min(count, ShortText::kMaxLength)));
  return position;
}

std::int16_t QuotedParamCount() {
  const std::string tail = CommandTail();
  std::int16_t count = 0;
  ShortText parameter;
  for (const char* position = NextParam(tail.c_str(), parameter); !parameter.Empty() && count < INT16_MAX;
       position = NextParam(position, parameter)) {
    ++count;
  }
  return count;
}

ShortText QuotedParam(std::int16_t number) {
  if (number == 0) return ShortText(std::string_view(OwnExecutablePath()));
  if (number < 0) return ShortText();
  const std::string tail = CommandTail();
  const char* position = tail.c_str();
  ShortText parameter;
  for (std::int16_t i = 1; i <= number; ++i) {
    position = NextParam(position, parameter);
    if (parameter.Empty()) break;
  }
  return parameter;
}

bool HasSwitch(const ShortText& name) {
  ShortText wanted("/");
  wanted.Append(name.View());
  const std::int16_t count = QuotedParamCount();
  for (std::int16_t i = 1; i <= count; ++i) {
    if (EqualIgnoringAsciiCase(QuotedParam(i).View(), wanted.View())) return true;
  }
  return false;
}

}  // namespace wexo
