// The tool's command line: help for the tool and each command, usage errors with exit status 2,
// unreadable inputs with 3, and the progress line only on a terminal.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/wexo_fixture.h"

namespace wexo::test {
namespace {

TEST(UsageTest, HelpUsageErrorsAndExitStatus) {
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string out;  // a part of standard output
    std::string err;  // a part of standard error
  } kCases[] = {
      {{}, 2, "", "Usage:\n  wexo pack --stub STUB.exe"},
      {{"--help"}, 0, "Exit status:\n  0  success", ""},
      {{"--version"}, 0, "wexo ", ""},
      {{"pack", "--help"}, 0, "The messages source is UTF-8 text", ""},
      {{"info", "-h"}, 0, "wexo info FILE [--json]", ""},
      {{"verify", "--help"}, 0, "wexo verify FILE", ""},
      {{"extract", "--help"}, 0, "--messages OUT.txt", ""},
      {{"frobnicate"}, 2, "", "wexo: unknown command \"frobnicate\""},
      {{"info", "--bogus", "x.exe"},
       2,
       "",
       "wexo info: unknown option --bogus\nRun 'wexo info --help' for its usage.\n"},
      {{"verify"}, 2, "", "wexo verify: the installer to verify is missing"},
      {{"verify", "a.exe", "b.exe"}, 2, "", "wexo verify: unexpected operand \"b.exe\""},
      {{"extract", "x.exe"}, 2, "", "wexo extract: nothing to extract"},
      {{"pack", "--title", "a", "--title", "b"}, 2, "", "wexo pack: --title is given twice"},
      {{"pack", "--title"}, 2, "", "wexo pack: --title needs a value"},
      {{"pack", "--stub", "s.exe"}, 2, "", "wexo pack: --setup is missing"},
      {{"verify", "/nonexistent/setup.exe"},
       3,
       "",
       "wexo verify: /nonexistent/setup.exe: cannot open it: No such file or directory"},
      {{"info", "/"}, 3, "", "wexo info: /: is a directory, not a file"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.arguments.empty()
                     ? "(none)"
                     : c.arguments.front() + " " + (c.arguments.size() > 1 ? c.arguments[1] : ""));
    const ProgramResult r = Wexo(c.arguments);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (c.err.empty()) {
      EXPECT_EQ(r.err, "");
    }
  }
}

// Runs wexo with its standard error (and output) on a terminal and returns what the terminal got.
std::string WexoOnTerminal(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), WexoPath());
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  std::string seen;
  char buffer[4096];
  for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;)
    seen.append(buffer, static_cast<std::size_t>(n));
  ::close(terminal);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
  return seen;
}

TEST(UsageTest, AProgressLineForLargeInputsOnlyOnATerminalAndNotWhenQuiet) {
  const TempDir dir;
  PackFiles in = PackFiles::Write(dir);
  in.setup = dir.Write("setup.exe", PatternBytes(5u << 20));
  std::vector<std::string> arguments = in.PackArguments(dir.File("out.exe"));
  arguments.insert(arguments.end(), {"--title", "Large"});
  constexpr std::string_view kLine = "wexo pack: compressing the setup program";

  EXPECT_NE(WexoOnTerminal(arguments).find(kLine), std::string::npos);
  std::vector<std::string> quiet = arguments;
  quiet.push_back("--quiet");
  EXPECT_EQ(WexoOnTerminal(quiet), "");
  const ProgramResult piped = Wexo(arguments);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "");
}

}  // namespace
}  // namespace wexo::test
