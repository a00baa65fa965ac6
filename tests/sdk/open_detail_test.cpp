// What an error found while opening leaves the caller: the code, no handle, and with the _ex forms
// the detail line that says which check failed where, or the system's own error.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "sdk/sdk_fixture.h"
#include "support/temp_dir.h"

namespace wexo::test {
namespace {

// Runs sound, damaged and unreachable installers and wrong arguments through the memory, path and
// hand-off openers, comparing the code, the handle and the detail text. Most inputs sit in tables,
// a row giving what to open and what must come back. The installers come from InstallerFixture,
// whose layout supplies the true offsets for aiming damage or filling a hand-off. Handles or
// detail buffers often start with a leftover value, so an opener that leaves them untouched fails
// the test.
TEST(SdkOpenDetail, AnErrorFoundWhileOpeningKeepsItsDetail) {
  pack::InstallerLayout layout;
  const Bytes good = InstallerFixture().Build(&layout);
  // The setup data block begins behind the signature at SetupDataOffset; flipping a bit of its
  // plain size field leaves the signature whole, so the block header's own check has to catch it.
  const auto setupBlock = static_cast<std::size_t>(layout.Index.SetupDataOffset) + WEXO_SIGNATURE_SIZE;
  Bytes headerDamaged = good;
  headerDamaged[setupBlock + WEXO_BLOCK_PLAIN_SIZE] ^= 0x01;
  Bytes totalShort = good;
  EditIndex(totalShort, [](PayloadIndex& x) { --x.TotalSize; });
  const struct {
    const char* name;
    // A reference spares copying the installers. The empty Bytes in the last row is a temporary
    // that lives as long as the array because it is bound by brace initialisation; moving the rows
    // into a std::vector would leave it dangling.
    const Bytes& file;
    wexo_error error;
    const char* detail;
  } cases[] = {
      {"a damaged block header", headerDamaged, WEXO_ERROR_SETUP_DATA, "setup data block at offset"},
      {"TotalSize one short", totalShort, WEXO_ERROR_INDEX, "TotalSize"},
      {"no file at all", Bytes{}, WEXO_ERROR_MARKER, "too short to hold a marker"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The address is only a value that is not null and is never used as a handle: it shows that a
    // failed open clears the caller's pointer.
    wexo_installer* w = reinterpret_cast<wexo_installer*>(&layout);
    char detail[256] = "stale";
    EXPECT_EQ(wexo_open_memory_ex(c.file.data(), c.file.size(), &w, detail, sizeof detail), c.error);
    EXPECT_EQ(w, nullptr);
    EXPECT_NE(std::string(detail).find(c.detail), std::string::npos) << detail;
    // The forms without a buffer give the same code, and a buffer too small is cut, not overrun.
    EXPECT_EQ(wexo_open_memory(c.file.data(), c.file.size(), &w), c.error);
    char tiny[6];
    EXPECT_EQ(wexo_open_memory_ex(c.file.data(), c.file.size(), &w, tiny, sizeof tiny), c.error);
    // Six bytes hold five characters and the closing NUL, so the cut text must equal the first
    // five of the full detail.
    EXPECT_EQ(std::string(tiny), std::string(detail).substr(0, 5));
  }
  char detail[256] = "stale";
  wexo_installer* w = nullptr;
  // The table row checked where the fault lies; this second call checks that the same line also
  // gives the reason.
  wexo_open_memory_ex(headerDamaged.data(), headerDamaged.size(), &w, detail, sizeof detail);
  EXPECT_NE(std::string(detail).find("the header fails its CRC-32 check"), std::string::npos) << detail;

  // The buffer still holds the refusal from the call before, so the empty string below shows that
  // success clears it.
  ASSERT_EQ(wexo_open_memory_ex(good.data(), good.size(), &w, detail, sizeof detail), WEXO_OK);
  EXPECT_STREQ(detail, "");
  wexo_close(w);
}

TEST(SdkOpenDetail, AFileThatCannotBeOpenedCarriesTheSystemsError) {
  TempDir dir;
  pack::InstallerLayout layout;
  const std::string path = dir.Write("setup.exe", InstallerFixture().Build(&layout));
  const std::string missing = dir.File("gone.exe");
  // Built from strerror, so the expectation follows the C library's wording and error number
  // instead of fixing them here.
  const std::string noENT =
      std::string(std::strerror(ENOENT)) + " (system error " + std::to_string(ENOENT) + ")";
  const struct {
    const char* name;
    std::string path;
    std::string detail;
  } cases[] = {
      {"no such file", missing, "\"" + missing + "\" cannot be opened: " + noENT},
      {"a directory", dir.Path().string(), "is no file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char detail[512];
    wexo_installer* w = nullptr;
    EXPECT_EQ(wexo_open_path_ex(c.path.c_str(), &w, detail, sizeof detail), WEXO_ERROR_OPEN);
    EXPECT_EQ(w, nullptr);
    EXPECT_NE(std::string(detail).find(c.detail), std::string::npos) << detail;
    EXPECT_EQ(wexo_open_path(c.path.c_str(), &w), WEXO_ERROR_OPEN);
  }

  // Through the hand-off: the same detail for a file that is gone, and a mismatch says so.
  wexo_hand_off h{};
  std::string installer = missing;
  // This borrows the string's own buffer, so the string must outlive the call and the hand-off
  // must not go to wexo_free_hand_off.
  h.installer = installer.data();
  char detail[512];
  wexo_installer* w = nullptr;
  EXPECT_EQ(wexo_open_ex(&h, &w, detail, sizeof detail), WEXO_ERROR_OPEN);
  EXPECT_NE(std::string(detail).find(noENT), std::string::npos) << detail;
  std::string sound = path;
  h.installer = sound.data();
  // Only this offset is wrong, by one byte; the other two match the index, so the mismatch can
  // come from nothing else.
  h.messages_offset = layout.Index.MessagesOffset + 1;
  h.setup_data_offset = layout.Index.SetupDataOffset;
  h.installation_data_offset = layout.Index.DiskDataOffset;
  EXPECT_EQ(wexo_open_ex(&h, &w, detail, sizeof detail), WEXO_ERROR_HAND_OFF_MISMATCH);
  EXPECT_NE(std::string(detail).find("command line"), std::string::npos) << detail;
  EXPECT_EQ(w, nullptr);
}

TEST(SdkOpenDetail, AWrongArgumentSaysWhichOne) {
  wexo_hand_off noPath{};
  const Bytes none;
  const struct {
    const char* name;
    // Wraps openers with different parameters in one signature, so that the same loop can drive
    // them all.
    std::function<wexo_error(wexo_installer**, char*, std::size_t)> open;
    std::string detail;
  } kCases[] = {
      {"no hand-off",
       [](wexo_installer** w, char* d, std::size_t n) { return wexo_open_ex(nullptr, w, d, n); },
       "no hand-off, or one without the installer's path"},
      {"a hand-off without a path",
       [&](wexo_installer** w, char* d, std::size_t n) { return wexo_open_ex(&noPath, w, d, n); },
       "no hand-off, or one without the installer's path"},
      {"no path",
       [](wexo_installer** w, char* d, std::size_t n) { return wexo_open_path_ex(nullptr, w, d, n); },
       "no path"},
      {"no data but a size",
       [](wexo_installer** w, char* d, std::size_t n) { return wexo_open_memory_ex(nullptr, 5, w, d, n); },
       "no data, though the size is not 0"},
      {"nowhere to put the handle",
       [](wexo_installer**, char* d, std::size_t n) { return wexo_open_path_ex("x", nullptr, d, n); },
       "The library was called with a wrong argument."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    wexo_installer* w = nullptr;
    char detail[256] = "stale";
    EXPECT_EQ(c.open(&w, detail, sizeof detail), WEXO_ERROR_USAGE);
    EXPECT_EQ(w, nullptr);
    // Compares the whole text, not a part of it as the tests above do, so rewording one of these
    // messages means changing its row.
    EXPECT_EQ(detail, c.detail);
  }
}

}  // namespace
}  // namespace wexo::test
