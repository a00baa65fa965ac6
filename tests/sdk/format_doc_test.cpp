// The worked example in docs/format.md stays true: the installer it describes is built again with
// our tool, and every line of bytes the example script prints must stand in the document as is.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace wexo::test {
namespace {

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs an example script and checks that every row of bytes it prints stands in the document;
// how many rows it checked.
int ExpectRowsInDoc(const char* script) {
  TempDir dir;
  setenv("WEXO", WEXO_BINARY_DIR "/cli/wexo", 1);
  const ProgramResult r = RunProgram({"bash", script, dir.Path().string()});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string doc = ReadText(WEXO_SOURCE_DIR "/docs/format.md");
  std::istringstream lines(r.out);
  int dumped = 0;
  for (std::string line; std::getline(lines, line);) {
    // Hex dump rows: two blanks, an 8-digit offset, two blanks, the bytes.
    if (line.rfind("  ", 0) != 0 || line.size() < 12 || line[10] != ' ' ||
        line.find_first_not_of("0123456789ABCDEF", 2) != 10)
      continue;
    ++dumped;
    EXPECT_NE(doc.find(line.substr(2) + "\n"), std::string::npos)
        << "docs/format.md lacks: " << line.substr(2);
  }
  return dumped;
}

TEST(SdkFormatDoc, TheWorkedExampleShowsTheBytesOurWriterBuilds) {
  EXPECT_GT(ExpectRowsInDoc(WEXO_SOURCE_DIR "/docs/format_example.sh"), 15);
}

TEST(SdkFormatDoc, ThePackedFolderExampleShowsTheBytesOurWriterBuilds) {
  EXPECT_GT(ExpectRowsInDoc(WEXO_SOURCE_DIR "/docs/files_example.sh"), 20);
}

}  // namespace
}  // namespace wexo::test
