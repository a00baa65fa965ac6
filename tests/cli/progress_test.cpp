// Tests of the progress lines of a long pack: drawn on a terminal only, bytes done of bytes total,
// and not redrawn for every piece.
#include <cstdlib>
#include <regex>

#include "wexo_fixture.h"

namespace wexo::test {
namespace {

std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(ProgressTest, EachLongPhaseShowsBytesDoneOfTheTotalOnATerminalOnly) {
  WEXO_SKIP_UNLESS_HOST_BUILD("a POSIX terminal");
  const TempDir dir;
  PackFiles in = PackFiles::Write(dir);
  in.setup = dir.Write("setup.exe", PackFiles::SetupProgram(8u << 20));
  in.installationData = dir.Write("installation-data.bin", PatternBytes(12u << 20, 5));
  std::vector<std::string> arguments = in.PackArguments(dir.File("out.exe"));
  arguments.insert(arguments.end(), {"--title", "T", "--disk-data", in.installationData});

  // The clock is driven: each reading a redraw interval later, every update draws; a millisecond
  // later, only the first and the last do.
  ::setenv("WEXO_TEST_CLOCK_STEP_MS", "250", 1);
  const std::string shown = WexoOnTerminal(arguments);
  ::setenv("WEXO_TEST_CLOCK_STEP_MS", "1", 1);
  const std::string rare = WexoOnTerminal(arguments);
  ::unsetenv("WEXO_TEST_CLOCK_STEP_MS");
  for (const auto& [label, total] : {std::pair{"copying the installation data", "12.0"},
                                     std::pair{"compressing the setup program", "8.0"}}) {
    SCOPED_TRACE(label);
    const std::string line = std::string("\rwexo pack: ") + label + ": ";
    // The last drawing of the line says the whole, and the line is cleared before the next.
    EXPECT_NE(shown.find(line + total + " of " + total + " MB (100%)\033[K\r\033[K"), std::string::npos)
        << shown;
    // Progress moves through partial counts, but no faster than the redraw interval allows.
    EXPECT_TRUE(
        std::regex_search(shown, std::regex(line + "[0-9.]+ of " + total + " MB \\(([0-9]|[1-9][0-9])%")));
    EXPECT_GT(CountOf(shown, line), 2u) << shown;
    EXPECT_EQ(CountOf(rare, line), 2u) << rare;
  }
  EXPECT_NE(shown.find("wrote "), std::string::npos);

  arguments.push_back("--quiet");
  EXPECT_EQ(WexoOnTerminal(arguments), "") << "--quiet on a terminal";
  arguments.pop_back();
  const ProgramResult piped = Wexo(arguments);
  EXPECT_EQ(piped.status, 0);
  EXPECT_EQ(piped.err, "") << "standard error not a terminal";
}

}  // namespace
}  // namespace wexo::test
