// Fuzzes the command-line parameter functions over arbitrary tails: the split matches a plain
// model of the CommandLineToArgvW rule (a state machine written apart from format/'s splitter),
// QuotedParam delivers each parameter cut to 255, and the switch test sees each parameter whole.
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

// The rule as the documentation states it, written character by character: separators are blanks
// and tabs outside a quoted run; backslashes count only before a quotation mark; inside a run of
// quotation marks, every third one is literal.
std::vector<std::string> ModelSplit(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  for (;;) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i == text.size()) return out;
    std::string arg;
    int quotes = 0;
    while (i < text.size() && !(quotes == 0 && (text[i] == ' ' || text[i] == '\t'))) {
      std::size_t slashes = 0;
      while (i < text.size() && text[i] == '\\') ++slashes, ++i;
      if (i < text.size() && text[i] == '"') {
        arg.append(slashes / 2, '\\');
        if (slashes % 2 == 1)
          arg += '"';
        else
          ++quotes;
        ++i;
        while (i < text.size() && text[i] == '"') {
          if (++quotes == 3) arg += '"', quotes = 0;
          ++i;
        }
        if (quotes == 2) quotes = 0;
      } else {
        arg.append(slashes, '\\');
        if (slashes == 0) arg += text[i++];
      }
    }
    out.push_back(arg);
  }
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return upper(x) == upper(y); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string raw(reinterpret_cast<const char*>(data), size);

  const std::string text(raw.c_str());  // up to its first NUL
  const std::vector<std::string> split = wexo::SplitParameters(text);
  WEXO_REQUIRE(split == ModelSplit(text));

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
  const std::vector<std::string> expected = wexo::SplitParameters(tail);
  WEXO_REQUIRE(count >= 0 && static_cast<std::size_t>(count) == expected.size());
  bool switchSeen = false;
  for (std::int16_t i = 1; i <= count; ++i) {
    const ShortText parameter = wexo::QuotedParam(i);
    const std::string& whole = expected[static_cast<std::size_t>(i - 1)];
    WEXO_REQUIRE(parameter.View() == std::string_view(whole).substr(0, ShortText::kMaxLength));
    switchSeen = switchSeen || EqualsIgnoringAsciiCase(whole, "/SP-");
  }
  WEXO_REQUIRE(wexo::QuotedParam(static_cast<std::int16_t>(count + 1)).Empty());
  WEXO_REQUIRE(wexo::QuotedParam(-1).Empty());
  WEXO_REQUIRE(wexo::QuotedParam(INT16_MIN).Empty());
  WEXO_REQUIRE(wexo::QuotedParam(0).View() == os.ownPath);

  WEXO_REQUIRE(wexo::HasSwitch("SP-") == switchSeen);
  if (count > 0 && expected[0].size() > 1 && expected[0].size() <= 256 && expected[0][0] == '/')
    WEXO_REQUIRE(wexo::HasSwitch(std::string_view(expected[0]).substr(1)));
  return 0;
}
