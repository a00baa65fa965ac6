// Fuzzes the command-line parameter functions over arbitrary tails: no parameter holds a quotation
// mark, the count matches what QuotedParam delivers, and quote-free text splits at its blanks.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "loader/command_line.h"
#include "platform/host/os_double.h"

namespace {

using wexo::ShortText;

constexpr std::size_t kCollectLimit = 4096;  // NextParam's working buffer

bool IsBlank(char c) { return static_cast<unsigned char>(c) >= 1 && static_cast<unsigned char>(c) <= 32; }

bool IsSoundParameter(std::string_view p) {
  return !p.empty() && p.find('"') == std::string_view::npos && p.find('\0') == std::string_view::npos;
}

// Every parameter NextParam finds in text, checking each step on the way.
std::vector<std::string> SplitWithNextParam(const char* text) {
  const char* const end = text + std::strlen(text);
  std::vector<std::string> parameters;
  const char* position = text;
  for (;;) {
    ShortText parameter;
    const char* next = wexo::NextParam(position, parameter);
    WEXO_REQUIRE(next >= position && next <= end);
    if (parameter.Empty()) {
      // The list ends only where the text does (after at most an unclosed quotation mark).
      WEXO_REQUIRE(next == end);
      return parameters;
    }
    WEXO_REQUIRE(next > position);
    WEXO_REQUIRE(IsSoundParameter(parameter.View()));
    parameters.push_back(parameter.Str());
    position = next;
  }
}

// Without quotation marks a parameter is a run of non-blanks, taken in pieces of the working
// buffer's size and each cut to 255 characters.
std::vector<std::string> SplitAtBlanks(std::string_view text) {
  std::vector<std::string> parameters;
  std::size_t i = 0;
  while (i < text.size()) {
    if (IsBlank(text[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < text.size() && !IsBlank(text[j]) && j - i < kCollectLimit) ++j;
    parameters.emplace_back(text.substr(i, std::min(j - i, ShortText::kMaxLength)));
    i = j;
  }
  return parameters;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
           return upper(x) == upper(y);
         });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);

  const std::string text(raw.c_str());  // up to its first NUL
  const std::vector<std::string> split = SplitWithNextParam(text.c_str());
  if (text.find('"') == std::string::npos) WEXO_REQUIRE(split == SplitAtBlanks(text));

  auto& os = wexo::host::Os();
  os.Reset();
  os.ownPath = "C:\\Program Files\\own setup.exe";
  os.commandTail = raw;

  // The tail is the whole raw text after its leading tabs and spaces.
  const std::string tail = wexo::CommandTail();
  const std::string_view taken = raw;
  const std::size_t lead = taken.size() - tail.size();
  WEXO_REQUIRE(tail.size() <= taken.size());
  WEXO_REQUIRE(taken.substr(lead) == tail);
  WEXO_REQUIRE(taken.substr(0, lead).find_first_not_of("\t ") == std::string_view::npos);
  WEXO_REQUIRE(tail.empty() || (tail[0] != ' ' && tail[0] != '\t'));

  const std::int16_t count = wexo::QuotedParamCount();
  const std::vector<std::string> expected = SplitWithNextParam(tail.c_str());
  WEXO_REQUIRE(count >= 0 && static_cast<std::size_t>(count) == expected.size());
  bool switchSeen = false;
  for (std::int16_t i = 1; i <= count; ++i) {
    const ShortText parameter = wexo::QuotedParam(i);
    WEXO_REQUIRE(IsSoundParameter(parameter.View()));
    WEXO_REQUIRE(parameter.View() == expected[static_cast<std::size_t>(i - 1)]);
    switchSeen = switchSeen || EqualsIgnoringAsciiCase(parameter.View(), "/SP-");
  }
  WEXO_REQUIRE(wexo::QuotedParam(static_cast<std::int16_t>(count + 1)).Empty());
  WEXO_REQUIRE(wexo::QuotedParam(-1).Empty());
  WEXO_REQUIRE(wexo::QuotedParam(INT16_MIN).Empty());
  WEXO_REQUIRE(wexo::QuotedParam(0).View() == os.ownPath);

  WEXO_REQUIRE(wexo::HasSwitch("SP-") == switchSeen);
  if (count > 0 && expected[0][0] == '/') WEXO_REQUIRE(wexo::HasSwitch(std::string_view(expected[0]).substr(1)));
  return 0;
}
