// The loader's command line: its tail, the tail split into parameters, and the switch test.
#include "loader/command_line.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "format/wexo_arguments.h"
#include "platform/os.h"

namespace wexo {

namespace {

// Answers each question about the command line from a fresh split of the tail, so nothing is
// cached between calls. CommandTail trims the raw tail, SplitParameters cuts it up, and the count,
// the lookup by number and the switch test work on that list. Case is folded for a to z only,
// whatever the locale.
char UpperAscii(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept {
  // Given both ends, std::equal also returns false for different lengths.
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

std::vector<std::string> SplitParameters(std::string_view text) {
  std::vector<std::string> parameters;
  // An argument is never longer than the text it comes from.
  std::string argument(text.size(), '\0');
  const char* cursor = text.data();
  const char* const end = text.data() + text.size();
  std::size_t length = 0;
  while (wexo_next_argument(&cursor, end, argument.data(), &length) != 0) {
    // The length is needed because the buffer still holds bytes of earlier, longer arguments.
    parameters.emplace_back(argument.data(), length);
  }
  return parameters;
}

// True when converting the text to the system code page before splitting gives the same parameters
// as converting them afterwards.
bool AnsiSplitAgrees(std::string_view text) {
  const std::vector<std::string> wide = SplitParameters(text);
  const std::vector<std::string> ansi = SplitParameters(SystemCodePageForm(text));
  if (wide.size() != ansi.size()) return false;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    if (SystemCodePageForm(wide[i]) != ansi[i]) return false;
  }
  return true;
}

std::int16_t QuotedParamCount() {
  const std::size_t count = SplitParameters(CommandTail()).size();
  // The count saturates: 40000 parameters give 32767, where a bare cast would give -25536.
  return static_cast<std::int16_t>(count < INT16_MAX ? count : INT16_MAX);
}

ShortText QuotedParam(std::int16_t number) {
  if (number == 0) return ShortText(std::string_view(OwnExecutablePath()));
  if (number < 0) return ShortText();
  const std::vector<std::string> parameters = SplitParameters(CommandTail());
  if (static_cast<std::size_t>(number) > parameters.size()) return ShortText();
  // Numbers start at 1, so 2 reads element 1.
  const std::string_view parameter = parameters[static_cast<std::size_t>(number) - 1];
  return ShortText(parameter.substr(0, ShortText::kMaxLength));
}

bool HasSwitch(const ShortText& name) {
  // Each parameter is compared whole, as the setup program receives it.
  for (const std::string& parameter : SplitParameters(CommandTail())) {
    // For the name SP- only four-character parameters pass, so /SP-x fails; the length test also
    // keeps index 0 valid for an empty parameter.
    if (parameter.size() == name.Length() + 1 && parameter[0] == '/' &&
        EqualIgnoringAsciiCase(std::string_view(parameter).substr(1), name.View())) {
      return true;
    }
  }
  return false;
}

}  // namespace wexo
