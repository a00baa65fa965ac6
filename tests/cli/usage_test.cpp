// The tool's command line: help for the tool and each command, usage errors with exit status 2,
// unreadable inputs with 3.
#include <gtest/gtest.h>

#include "cli/wexo_fixture.h"

namespace wexo::test {
namespace {

// Runs wexo once for each row of a table and compares the exit status and a piece of each output
// stream, then checks that both ways of asking for a command's help agree. Many rows name files
// such as x.exe that the test never makes; their status of 2 instead of 3 shows that the command
// line is judged before a file is opened.
TEST(UsageTest, HelpUsageErrorsAndExitStatus) {
  // Near misses get a suggestion (pakc gives pack), while frobnicate resembles no command and gets
  // only the pointer to --help. --title=a and --title b count as the same option given twice, and
  // so do --disk-data and --installation-data, which the messages call by the second name. After
  // -- the word --json is a file name, so that row ends with 3, not 2.
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string out;         // a part of standard output
    std::string err;         // a part of standard error
    bool posixOnly = false;  // a path that only a POSIX system has
  } kCases[] = {
      {{}, 2, "", "Usage:\n  wexo pack [--stub STUB.exe | --arch x86|x64]"},
      {{"--help"}, 0, "Exit status:\n  0  success", ""},
      {{"--version"}, 0, "wexo ", ""},
      {{"pack", "--help"}, 0, "The messages source is UTF-8 text", ""},
      {{"info", "-h"}, 0, "wexo info FILE [--json]", ""},
      {{"verify", "--help"}, 0, "wexo verify FILE", ""},
      {{"extract", "--help"}, 0, "--messages OUT.txt", ""},
      {{"help", "extract"}, 0, "wexo extract FILE", ""},
      {{"help", "help"}, 0, "Exit status:\n  0  success", ""},
      {{"help", "version"}, 0, "wexo version (also -V, --version)", ""},
      {{"help", "pakc"}, 2, "", "wexo: unknown command \"pakc\" (did you mean pack?)\n"},
      {{"verfiy", "x.exe"}, 2, "", "wexo: unknown command \"verfiy\" (did you mean verify?)\n"},
      {{"frobnicate"}, 2, "", "wexo: unknown command \"frobnicate\"\nRun 'wexo --help' for the commands.\n"},
      {{"pack", "--setup-dta", "x"},
       2,
       "",
       "wexo pack: unknown option --setup-dta (did you mean --setup-data?)\n"},
      {{"info", "--bogus", "x.exe"},
       2,
       "",
       "wexo info: unknown option --bogus\nRun 'wexo info --help' for its usage.\n"},
      {{"verify"}, 2, "", "wexo verify: the installer to verify is missing"},
      {{"verify", "a.exe", "b.exe"}, 2, "", "wexo verify: unexpected operand \"b.exe\""},
      {{"extract", "x.exe"}, 2, "", "wexo extract: nothing to extract: give --all DIR, or one or more of"},
      {{"extract", "x.exe", "--messages", "-"},
       2,
       "",
       "wexo extract: --messages - is refused: extract writes each part to a file, complete or not at all"},
      {{"extract", "x.exe", "--all", "d", "--disk-data", "y"},
       2,
       "",
       "wexo extract: --all writes every part; --installation-data goes without it"},
      {{"pack", "--title", "a", "--title", "b"}, 2, "", "wexo pack: --title is given twice"},
      {{"pack", "--title"}, 2, "", "wexo pack: --title needs a value"},
      {{"pack", "--title=a", "--title", "b"}, 2, "", "wexo pack: --title is given twice"},
      {{"info", "--json=maybe", "x.exe"},
       2,
       "",
       "wexo info: --json takes no value, or one of yes, no, true, false, 1 or 0 after '='"},
      {{"info", "--json=no", "--json", "x.exe"}, 2, "", "wexo info: --json is given twice"},
      {{"version"}, 0, "wexo ", ""},
      {{"-V"}, 0, "wexo ", ""},
      {{"info", "--", "--json"}, 3, "", "wexo info: --json: cannot open it: No such file or directory"},
      {{"pack", "--disk-data", "a", "--installation-data", "b"},
       2,
       "",
       "wexo pack: --installation-data is given twice"},
      {{"pack", "--stub", "s.exe"}, 2, "", "wexo pack: --setup is missing"},
      {{"verify", "/nonexistent/setup.exe"},
       3,
       "",
       "wexo verify: /nonexistent/setup.exe: cannot open it: No such file or directory"},
      {{"info", "/"}, 3, "", "wexo info: /: is a directory, not a file"},
      {{"verify", "/dev/null"}, 3, "", "wexo verify: /dev/null: is not an ordinary file", true},
  };
  for (const auto& c : kCases) {
    // The row without arguments needs its own label, because front() on an empty vector is
    // undefined.
    SCOPED_TRACE(c.arguments.empty()
                     ? "(none)"
                     : c.arguments.front() + " " + (c.arguments.size() > 1 ? c.arguments[1] : ""));
    if (c.posixOnly && TestingWindowsBuild()) continue;
    const ProgramResult r = Wexo(c.arguments);
    EXPECT_EQ(r.status, c.status);
    // An empty piece is found in any string, so a row that leaves out empty makes no demand on
    // standard output.
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    // For standard error an empty piece means that nothing may be written; the search above cannot
    // show that, as it would match any text.
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    }
  }
  // The rows above look for a piece of each command's help; here the whole text must be the same
  // both ways.
  for (const char* command : {"pack", "info", "verify", "extract"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(Wexo({"help", command}).out, Wexo({command, "--help"}).out);
  }
}

}  // namespace
}  // namespace wexo::test
