// One verdict on every crafted folder from the tool: verify, list and extract --files each refuse
// a row at level 2 (exit 4) with the detail of the check meant, or take a sound one, whether the
// fault lies in the manifest or in the pieces. The table is the one the sdk test and the setup
// program under Wine run (tests/support/crafted_folders.h), so the four readers agree on each row.
#include <gtest/gtest.h>

#include "support/crafted_folders.h"
#include "wexo_fixture.h"

namespace wexo::test {
namespace {

namespace fs = std::filesystem;

class ManifestVerdict : public testing::TestWithParam<CraftedFolder> {};

TEST_P(ManifestVerdict, VerifyListAndExtractGiveTheSetupProgramsVerdict) {
  const CraftedFolder& row = GetParam();
  const TempDir dir;
  const std::string path = dir.Write("crafted.exe", CraftedInstaller(row));
  const bool sound = row.Detail == nullptr;
  const ProgramResult verified = Wexo({"verify", path});
  EXPECT_EQ(verified.status, sound ? 0 : 4) << verified.out << verified.err;
  if (!sound) {
    EXPECT_NE(verified.out.find(row.Detail), std::string::npos) << verified.out;
  }

  // list reads every run before it prints a line, so a fault in the pieces lists nothing either.
  const ProgramResult listed = Wexo({"list", path});
  EXPECT_EQ(listed.status, sound ? 0 : 4) << listed.out << listed.err;
  EXPECT_EQ(listed.out.empty(), !sound) << listed.out;
  if (!sound) {
    EXPECT_NE(listed.err.find(row.Detail), std::string::npos) << listed.err;
  }

  if (!row.PosixHolds) return;  // this host cannot make the folder's names, whatever the verdict
  const ProgramResult extracted = Wexo({"extract", path, "--files", dir.File("out")});
  EXPECT_EQ(extracted.status, sound ? 0 : 4) << extracted.err;
  EXPECT_EQ(fs::exists(dir.Path() / "out"), sound);
  if (!sound) {
    EXPECT_NE(extracted.err.find(row.Detail), std::string::npos) << extracted.err;
  }
}

std::string RowName(const testing::TestParamInfo<CraftedFolder>& info) {
  std::string name = info.param.Name;
  for (char& c : name) c = (c == '-') ? '_' : c;
  return name;
}

INSTANTIATE_TEST_SUITE_P(Rows, ManifestVerdict, testing::ValuesIn(CraftedFolders()), RowName);

}  // namespace
}  // namespace wexo::test
