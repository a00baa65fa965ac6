// Installers written by the tests' own writer (tests/support/format_writer.py, from the format's
// tables alone, sharing nothing with pack/): the loader starts every layout the format allows, with
// the stub's record all zero and filled, and refuses each fault with the text of the step that
// meets it; the setup program's reader refuses the layouts that are not pack's (exit 4).
#include <gtest/gtest.h>

#include <string>

#include "cli/wexo_fixture.h"

namespace wexo::test {
namespace {

const std::string kBuiltIn = "The setup files are corrupted. Please obtain a new copy of the program.";
const std::string kDamaged = "The writer's setup files are damaged.";  // message 111 of the writer
const std::string kLayoutOnly =
    "The loader's own checks pass, but a part that only the setup program reads fails its check.";

struct Case {
  const char* layout;
  int status;                        // of verify, with the record zero
  std::string firstLine;             // verify's first line: OK, the level-2 line, or the loader's box text
  std::string filledFirstLine = "";  // where the filled record gives another text
  int filledStatus = -1;             // and another status
};

const Case kCases[] = {
    {"packed", 0, "OK"},
    {"longer-file", 0, "OK"},
    {"reversed", 4, kLayoutOnly},
    {"shuffled", 4, kLayoutOnly},
    {"gaps", 4, kLayoutOnly},
    {"stored-blocks", 4, kLayoutOnly},
    {"negative-total-size", 4, kLayoutOnly},
    {"total-size-2^31", 4, kLayoutOnly},
    {"total-size-below", 4, kLayoutOnly},
    {"exe-sizes-above-the-stream", 4, kLayoutOnly},
    {"negative-disk-data-offset", 4, kLayoutOnly},
    // The record alone finds it; without one, nothing does.
    {"index-changed-after-the-record", 0, "OK", kBuiltIn, 1},
    {"fault-total-size-above-the-file", 1, kBuiltIn},
    {"fault-messages-crc", 1, kBuiltIn},
    {"fault-negative-messages-offset", 1, "I/O error 131."},
    {"fault-setup-data-signature", 1, kDamaged},
    {"fault-setup-data-header", 1, kDamaged},
    // With a record, the setup data's digest covers bytes the file does not hold.
    {"fault-setup-data-past-the-end", 1, "Read beyond end of file.", kDamaged},
    {"fault-exe-stream-cut-short", 1, "zlib: Internal error. Code -5."},
    {"fault-exe-adler32", 1, kDamaged},
};

TEST(IndependentWriterTest, EveryLayoutTheFormatAllowsStartsAndEachFaultShowsItsText) {
  const TempDir dir;
  const std::string stub = dir.Write("stub.exe", DigestStub());
  const std::string setup = dir.Write("setup.exe", PatternBytes(40000, 5));
  const std::string writer = std::string(WEXO_SOURCE_DIR) + "/tests/support/format_writer.py";
  const ProgramResult listed = RunProgram({"python3", writer, "--list"});
  ASSERT_EQ(listed.status, 0) << listed.err;
  ASSERT_EQ(std::count(listed.out.begin(), listed.out.end(), '\n'), static_cast<long>(std::size(kCases)))
      << "every layout of the writer is in the table:\n"
      << listed.out;
  for (const Case& c : kCases) {
    for (const std::string record : {"zero", "filled"}) {
      SCOPED_TRACE(std::string(c.layout) + ", record " + record);
      const std::string out = dir.File(std::string(c.layout) + "-" + record + ".exe");
      const ProgramResult written = RunProgram({"python3", writer, "--stub", stub, "--setup", setup,
                                                "--layout", c.layout, "--record", record, "-o", out});
      ASSERT_EQ(written.status, 0) << written.err;
      const ProgramResult r = Wexo({"verify", out});
      const int status = record == "filled" && c.filledStatus >= 0 ? c.filledStatus : c.status;
      EXPECT_EQ(r.status, status) << r.out;
      const std::string& want =
          record == "filled" && !c.filledFirstLine.empty() ? c.filledFirstLine : c.firstLine;
      EXPECT_EQ(r.out.substr(0, r.out.find('\n')), want) << r.out;
      // The warning comes with whatever the loader starts, and only without a filled record.
      const bool warned = r.err.find("not protected against a file swapped at its path") != std::string::npos;
      EXPECT_EQ(warned, record == "zero" && status != 1) << r.err;
    }
  }
}

}  // namespace
}  // namespace wexo::test
