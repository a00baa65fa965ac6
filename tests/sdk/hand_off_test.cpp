// The library's reading of the hand-off command line: what each word becomes, and which lines are
// not hand-off lines at all.
#include <gtest/gtest.h>

#include <string>

#include "wexo_setup.h"

namespace {

struct Case {
  const char* name;
  const char* line;
  wexo_error error;
  const char* installer;
  int messages, setupData, installationData;
  const char* parameters;
};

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
    {"quotation mark inside a bare path", "x /KT2 #\" 1 2 3", WEXO_ERROR_COMMAND_LINE, nullptr, 0, 0, 0, nullptr},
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
    wexo_hand_off h;
    ASSERT_EQ(wexo_parse_hand_off(c.line, &h), c.error);
    if (c.error != WEXO_OK) {
      EXPECT_EQ(h.installer, nullptr);
      EXPECT_EQ(h.parameters, nullptr);
      continue;
    }
    EXPECT_STREQ(h.installer, c.installer);
    EXPECT_EQ(h.messages_offset, c.messages);
    EXPECT_EQ(h.setup_data_offset, c.setupData);
    EXPECT_EQ(h.installation_data_offset, c.installationData);
    EXPECT_STREQ(h.parameters, c.parameters);
    wexo_free_hand_off(&h);
    wexo_free_hand_off(&h);  // a second release is harmless
  }
}

}  // namespace
