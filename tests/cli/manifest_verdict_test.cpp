// One verdict on every crafted folder from the tool: verify, list and extract --files each refuse
// a row at level 2 (exit 4) with the detail of the check meant, or take a sound one; list reads
// the manifest only, so it lists a folder whose fault lies in its pieces. The table is the one the
// sdk test and the setup program under Wine run (tests/support/crafted_folders.h).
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

  const ProgramResult listed = Wexo({"list", path});
  EXPECT_EQ(listed.status, row.At == FaultAt::kManifest ? 4 : 0) << listed.out << listed.err;
  if (row.At == FaultAt::kManifest) {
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
