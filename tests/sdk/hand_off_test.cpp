// The library's reading of the hand-off command line: what each word becomes, and which lines are
// not hand-off lines at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "wexo_setup.h"

namespace {

// A command line and what parsing it must give. Rows that expect an error have null strings and
// zero offsets, and of these only the strings are compared with the result.
struct Case {
  const char* name;
  const char* line;
  wexo_error error;
  const char* installer;
  int messages, setupData, installationData;
  const char* parameters;
};

// The accepted rows fix the details: one blank ends the third offset and everything behind it is
// parameters, untouched, so "30 /SP- ..." keeps its quotes and its double blank. Offsets are
// signed 32-bit numbers: 2147483647 and -2147483648 pass, and one step beyond either is refused.
const Case kCases[] = {
    {"plain path, no parameters", "\"C:\\T\\QZV1.tmp\" /KT2 C:\\Setup.exe 1056097 1059144 43520 ", WEXO_OK,
     "C:\\Setup.exe", 1056097, 1059144, 43520, ""},
    {"no blank behind the last offset", "\"C:\\T\\QZV1.tmp\" /KT2 C:\\Setup.exe 1 2 3", WEXO_OK,
     "C:\\Setup.exe", 1, 2, 3, ""},
    {"quoted path with blanks, parameters kept as given",
     "\"C:\\My Temp\\QZV1.tmp\" /KT2 \"C:\\My Downloads\\setup file.exe\" 10 20 30 /SP- \"/LOG=C:\\a b.txt\" "
     " x",
     WEXO_OK, "C:\\My Downloads\\setup file.exe", 10, 20, 30, "/SP- \"/LOG=C:\\a b.txt\"  x"},
    {"unquoted own name, blanks before the switch", "C:\\T\\QZV1.tmp   /KT2 a.exe 0 -5 2147483647 p", WEXO_OK,
     "a.exe", 0, -5, 2147483647, "p"},
    {"non-ASCII path in UTF-8", "\"x\" /KT2 \"C:\\D\xC3\xA9p\xC3\xB4t \xE6\x97\xA5\\s.exe\" 1 2 3 ", WEXO_OK,
     "C:\\D\xC3\xA9p\xC3\xB4t \xE6\x97\xA5\\s.exe", 1, 2, 3, ""},
    {"smallest offset", "\"x\" /KT2 a -2147483648 0 0 ", WEXO_OK, "a", INT32_MIN, 0, 0, ""},
    {"no switch", "\"x\" C:\\Setup.exe 1 2 3 ", WEXO_ERROR_COMMAND_LINE, nullptr, 0, 0, 0, nullptr},
    {"switch in lower case", "\"x\" /kt2 C:\\Setup.exe 1 2 3 ", WEXO_ERROR_COMMAND_LINE, nullptr, 0, 0, 0,
     nullptr},
    {"switch without its blank", "\"x\" /KT2", WEXO_ERROR_COMMAND_LINE, nullptr, 0, 0, 0, nullptr},
    {"two offsets only", "\"x\" /KT2 C:\\Setup.exe 1 2 ", WEXO_ERROR_COMMAND_LINE, nullptr, 0, 0, 0, nullptr},
    {"offset past 32 bits", "\"x\" /KT2 a 2147483648 2 3 ", WEXO_ERROR_COMMAND_LINE, nullptr, 0, 0, 0,
     nullptr},
    {"offset below 32 bits", "\"x\" /KT2 a -2147483649 2 3 ", WEXO_ERROR_COMMAND_LINE, nullptr, 0, 0, 0,
     nullptr},
    {"offset with a letter", "\"x\" /KT2 a 12x 2 3 ", WEXO_ERROR_COMMAND_LINE, nullptr, 0, 0, 0, nullptr},
    {"two blanks between offsets", "\"x\" /KT2 a 1  2 3 ", WEXO_ERROR_COMMAND_LINE, nullptr, 0, 0, 0,
     nullptr},
    {"unclosed quote around the path", "\"x\" /KT2 \"C:\\a b.exe 1 2 3 ", WEXO_ERROR_COMMAND_LINE, nullptr, 0,
     0, 0, nullptr},
    {"quotation mark inside a bare path", "x /KT2 #\" 1 2 3", WEXO_ERROR_COMMAND_LINE, nullptr, 0, 0, 0,
     nullptr},
    {"empty quoted path", "\"x\" /KT2 \"\" 1 2 3 ", WEXO_ERROR_COMMAND_LINE, nullptr, 0, 0, 0, nullptr},
    // A path cut off with the line: the offsets are missing, not misread from the path.
    {"line cut inside the path", "\"x\" /KT2 \"C:\\Long folder\\se", WEXO_ERROR_COMMAND_LINE, nullptr, 0, 0,
     0, nullptr},
    {"started by hand", "\"C:\\Program Files\\App\\setup.exe\"", WEXO_ERROR_COMMAND_LINE, nullptr, 0, 0, 0,
     nullptr},
};

TEST(SdkHandOff, EveryWordOfTheLine) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Left uninitialised on purpose of the checks below: a failed parse must itself set both
    // pointers to null.
    wexo_hand_off h;
    ASSERT_EQ(wexo_parse_hand_off(c.line, &h), c.error);
    if (c.error != WEXO_OK) {
      EXPECT_EQ(h.installer, nullptr);
      EXPECT_EQ(h.parameters, nullptr);
      // A refused line leaves no strings to release, so this row ends here.
      continue;
    }
    EXPECT_STREQ(h.installer, c.installer);
    EXPECT_EQ(h.messages_offset, c.messages);
    EXPECT_EQ(h.setup_data_offset, c.setupData);
    EXPECT_EQ(h.installation_data_offset, c.installationData);
    EXPECT_STREQ(h.parameters, c.parameters);
    // The strings in h belong to the caller after a successful parse and are released only once
    // they have been compared.
    wexo_free_hand_off(&h);
    wexo_free_hand_off(&h);  // a second release is harmless
  }
}

// The line as UTF-16 code units, from UTF-8 text with the given units spliced in at each '#'.
std::vector<std::uint16_t> Utf16(const std::string& ascii, const std::vector<std::uint16_t>& splice) {
  // Each byte becomes one code unit without any decoding, so the text itself must be ASCII; other
  // characters come in through splice.
  std::vector<std::uint16_t> units;
  std::size_t next = 0;
  for (const char c : ascii) {
    if (c == '#') {
      // Units are used in order, one for each '#'. at() throws if the text has more of them than
      // splice has units.
      units.push_back(splice.at(next++));
    } else {
      units.push_back(static_cast<std::uint8_t>(c));
    }
  }
  // The parser is given no length, so the line needs its closing zero unit.
  units.push_back(0);
  return units;
}

TEST(SdkHandOff, TheUtf16LineGivesTheSameFieldsAndRefusesAnUnpairedSurrogate) {
  // Six code units go in at the six '#': four in the path, two in the parameters.
  const std::string line = "\"C:\\T\\QZV1.tmp\" /KT2 \"C:\\D#p#t #\\s#.exe\" 1 2 3 /DIR=##";
  // Only the last two '#' stand side by side, so a surrogate pair can form only there. 0xD83D and
  // 0xDE00 make 0x10000 + 0xF400 + 0x200 = U+1F600, which is F0 9F 98 80 in UTF-8. In the last row
  // the high surrogate is followed by the closing zero, which must not count as its other half.
  const struct {
    const char* name;
    std::vector<std::uint16_t> splice;
    wexo_error error;
    const char* installer;
    const char* parameters;
  } cases[] = {
      {"BMP letters and a pair",
       {0xE9, 0xF4, 0x65E5, 0x7F, 0xD83D, 0xDE00},
       WEXO_OK,
       "C:\\D\xC3\xA9p\xC3\xB4t \xE6\x97\xA5\\s\x7F.exe",
       "/DIR=\xF0\x9F\x98\x80"},
      {"a high surrogate alone in the path",
       {0xE9, 0xD800, 0x41, 0x42, 0x43, 0x44},
       WEXO_ERROR_COMMAND_LINE,
       nullptr,
       nullptr},
      {"a low surrogate alone in the path",
       {0xE9, 0xDC00, 0x41, 0x42, 0x43, 0x44},
       WEXO_ERROR_COMMAND_LINE,
       nullptr,
       nullptr},
      {"a pair the wrong way round",
       {0xE9, 0xF4, 0xDE00, 0xD83D, 0x43, 0x44},
       WEXO_ERROR_COMMAND_LINE,
       nullptr,
       nullptr},
      {"a high surrogate at the end of the line",
       {0xE9, 0xF4, 0x41, 0x42, 0x43, 0xD83D},
       WEXO_ERROR_COMMAND_LINE,
       nullptr,
       nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint16_t> units = Utf16(line, c.splice);
    wexo_hand_off h;
    // The result is UTF-8 even though the line is UTF-16, so the expected strings can be compared
    // as plain bytes.
    ASSERT_EQ(wexo_parse_hand_off_utf16(units.data(), &h), c.error);
    if (c.error != WEXO_OK) {
      EXPECT_EQ(h.installer, nullptr);
      continue;
    }
    EXPECT_STREQ(h.installer, c.installer);
    EXPECT_STREQ(h.parameters, c.parameters);
    // The third offset stands behind the path, so its value shows that the non-ASCII units did not
    // shift the reading of the later words.
    EXPECT_EQ(h.installation_data_offset, 3);
    wexo_free_hand_off(&h);
  }
}

}  // namespace
