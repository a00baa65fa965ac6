// Every rule of a packed folder's manifest and pieces, one crafted folder each: the setup program's
// reader refuses each with the detail of the check meant (not merely some manifest error), and takes
// the sound edges. The same table runs through the tool (tests/cli) and the setup program (Wine).
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "support/crafted_folders.h"
#include "wexo_files.h"

namespace wexo::test {
namespace {

struct Verdict {
  wexo_error Error = WEXO_OK;
  FaultAt At = FaultAt::kNone;
  std::string Detail;
};

// As the setup program and verify read a folder: the manifest, then every run from its first
// file, the fault of the first file in the manifest's order.
Verdict ReadAsTheSetupProgram(const Bytes& installer) {
  Verdict v;
  wexo_installer* w = nullptr;
  wexo_files* f = nullptr;
  v.Error = wexo_open_memory(installer.data(), installer.size(), &w);
  if (v.Error == WEXO_OK) v.Error = wexo_open_files(w, &f);
  if (v.Error != WEXO_OK) {
    v.At = FaultAt::kManifest;
    v.Detail = wexo_error_detail(w);
    wexo_close(w);
    return v;
  }
  std::map<std::size_t, std::pair<wexo_error, std::string>> faults;
  Bytes buffer(65536);
  for (std::size_t first = 0; first < wexo_files_count(f); ++first) {
    const wexo_entry* e = wexo_files_entry(f, first);
    if (e->kind != WEXO_ENTRY_FILE || e->run != first) continue;
    wexo_entry_reader* r = nullptr;
    for (std::size_t i = first; i < wexo_files_count(f); i = wexo_files_entry(f, i)->run_next) {
      wexo_error error = r == nullptr ? wexo_entry_open(f, i, &r) : wexo_entry_reopen(r, i);
      std::size_t got = 1;
      while (error == WEXO_OK && got != 0) error = wexo_entry_read(r, buffer.data(), buffer.size(), &got);
      if (error != WEXO_OK) {
        faults.emplace(i, std::make_pair(error, std::string(wexo_entry_error_detail(r))));
        break;
      }
    }
    wexo_entry_close(r);
  }
  if (!faults.empty()) {
    v.At = FaultAt::kContent;
    v.Error = faults.begin()->second.first;
    v.Detail = faults.begin()->second.second;
  }
  wexo_files_close(f);
  wexo_close(w);
  return v;
}

TEST(ManifestRules, EachCraftedFolderIsRefusedByTheCheckItMeansOrTakenWhenSound) {
  for (const CraftedFolder& row : CraftedFolders()) {
    SCOPED_TRACE(row.Name);
    const Verdict v = ReadAsTheSetupProgram(CraftedInstaller(row));
    EXPECT_EQ(v.At, row.At) << v.Detail;
    if (row.Detail == nullptr) {
      EXPECT_EQ(v.Error, WEXO_OK) << v.Detail;
      continue;
    }
    if (row.At == FaultAt::kManifest) {
      EXPECT_EQ(v.Error, WEXO_ERROR_MANIFEST);
      EXPECT_EQ(v.Detail.rfind("the manifest, at byte ", 0), 0u) << v.Detail;
    } else {
      EXPECT_TRUE(v.Error == WEXO_ERROR_DATA || v.Error == WEXO_ERROR_DIGEST) << v.Error;
    }
    EXPECT_NE(v.Detail.find(row.Detail), std::string::npos) << v.Detail;
  }
}

TEST(ManifestRules, TheTableNamesEachRowOnce) {
  std::set<std::string> names;
  for (const CraftedFolder& row : CraftedFolders()) EXPECT_TRUE(names.insert(row.Name).second) << row.Name;
}

}  // namespace
}  // namespace wexo::test
