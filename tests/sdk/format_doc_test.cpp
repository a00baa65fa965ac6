// The worked example in docs/format.md stays true: the installer it describes is built again with
// our tool, and every line of bytes the example script prints must stand in the document as is.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/run_program.h"
#include "support/temp_dir.h"
#include "wexo_setup.h"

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

// The table of error codes in docs/format.md is the library's: every code with its number, name
// and exact text, and no code the library does not have.
TEST(SdkFormatDoc, TheTableOfErrorsHasEveryCodeWithItsText) {
#define WEXO_CODE(name) \
  { #name, name }
  const struct {
    const char* name;
    wexo_error code;
  } kCodes[] = {
      WEXO_CODE(WEXO_OK),
      WEXO_CODE(WEXO_ERROR_COMMAND_LINE),
      WEXO_CODE(WEXO_ERROR_OPEN),
      WEXO_CODE(WEXO_ERROR_READ),
      WEXO_CODE(WEXO_ERROR_MEMORY),
      WEXO_CODE(WEXO_ERROR_MARKER),
      WEXO_CODE(WEXO_ERROR_INDEX),
      WEXO_CODE(WEXO_ERROR_HAND_OFF_MISMATCH),
      WEXO_CODE(WEXO_ERROR_MESSAGES),
      WEXO_CODE(WEXO_ERROR_SETUP_DATA),
      WEXO_CODE(WEXO_ERROR_ZLIB),
      WEXO_CODE(WEXO_ERROR_USAGE),
      WEXO_CODE(WEXO_ERROR_NOT_FILES),
      WEXO_CODE(WEXO_ERROR_MANIFEST),
      WEXO_CODE(WEXO_ERROR_DIGEST),
      WEXO_CODE(WEXO_ERROR_DATA),
      WEXO_CODE(WEXO_ERROR_NOT_VERIFIED),
      WEXO_CODE(WEXO_ERROR_CANCELLED),
  };
#undef WEXO_CODE
  const std::string doc = ReadText(WEXO_SOURCE_DIR "/docs/format.md");
  int rows = 0;
  std::istringstream lines(doc);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("| ", 0) == 0 && line.find(" | `WEXO_") != std::string::npos) ++rows;
  EXPECT_EQ(rows, static_cast<int>(std::size(kCodes)));
  for (std::size_t i = 0; i < std::size(kCodes); ++i) {
    SCOPED_TRACE(kCodes[i].name);
    EXPECT_EQ(static_cast<std::size_t>(kCodes[i].code), i);
    const std::string row =
        "| " + std::to_string(i) + " | `" + kCodes[i].name + "` | " + wexo_error_text(kCodes[i].code) + " |";
    EXPECT_NE(doc.find(row), std::string::npos) << "docs/format.md lacks: " << row;
  }
  // A code added behind the last would have a text of its own, and no row yet.
  EXPECT_STREQ(wexo_error_text(static_cast<wexo_error>(std::size(kCodes))), "Unknown error.");
}

}  // namespace
}  // namespace wexo::test
