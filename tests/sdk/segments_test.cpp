// A file larger than a segment, split by our writer and read through the SDK: its segments read on
// threads of their own in any order give the file, each checked against its own digest; read whole
// it is the same file; damage in one segment is refused naming the file, and the others still
// read; a manifest whose segment records do not add up is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <thread>

#include "sdk/files_reading.h"
#include "support/folder_fixture.h"
#include "support/temp_dir.h"
#include "wexo_manifest.h"
#include "wexo_walk.h"

namespace wexo::test {
namespace {

namespace fs = std::filesystem;

// Reads what reader hands out to its end: the code of the read that ended it, the bytes in out.
wexo_error ReadAll(wexo_entry_reader* reader, Bytes& out) {
  Bytes buffer(1 << 16);
  for (;;) {
    std::size_t got = 0;
    const wexo_error e = wexo_entry_read(reader, buffer.data(), buffer.size(), &got);
    if (e != WEXO_OK || got == 0) return e;
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
  }
}

// Two segments that zstd shrinks and a last one of random bytes, which it cannot, so stored pieces.
Bytes LargeContent() {
  Bytes content = PatternBytes(2 * WEXO_SEGMENT_SIZE, 5);
  const Bytes tail = RandomBytes(300000, 9);
  content.insert(content.end(), tail.begin(), tail.end());
  return content;
}

// The detail the SDK refuses the folder packed with its manifest edited by, "" when it opens it.
std::string ManifestRefusal(const fs::path& folder, const std::function<void(Bytes&)>& edit) {
  const Bytes installer = PackFolder(folder, SampleProduct(), edit).Installer;
  wexo_installer* w = nullptr;
  if (wexo_open_memory(installer.data(), installer.size(), &w) != WEXO_OK)
    return "the installer does not open";
  wexo_files* f = nullptr;
  const wexo_error e = wexo_open_files(w, &f);
  const std::string detail = e == WEXO_ERROR_MANIFEST ? wexo_error_detail(w) : "";
  wexo_files_close(f);
  wexo_close(w);
  return detail;
}

struct Fixture {
  TempDir dir;
  Bytes content = LargeContent();
  PackedFolder packed;
  std::size_t large = 0, small = 0;
  Fixture() {
    const fs::path folder = dir.Path() / "app";
    PutFile(folder / "big.bin", content);
    PutFile(folder / "small.txt", "a small file beside it");
    packed = PackFolder(folder, SampleProduct());
    while (packed.Entries[large].Path != "big.bin") ++large;
    while (packed.Entries[small].Path != "small.txt") ++small;
  }
};

TEST(SdkSegments, ALargeFileReadsOnSeveralThreadsAsItReadsWhole) {
  const Fixture x;
  const OpenFiles o(x.packed.Installer);
  ASSERT_EQ(o.error, WEXO_OK) << o.detail;
  EXPECT_EQ(wexo_files_version(o.f), static_cast<std::uint32_t>(WEXO_MANIFEST_VERSION));
  ASSERT_EQ(wexo_entry_segments(o.f, x.large), 3u);
  EXPECT_EQ(wexo_entry_segments(o.f, x.small), 1u);
  EXPECT_EQ(wexo_entry_segments(o.f, wexo_files_count(o.f)), 0u);
  // The last segment first, each on a thread of its own.
  Bytes parts[3];
  wexo_error errors[3] = {};
  int checked[3] = {};
  std::vector<std::thread> threads;
  for (std::uint32_t k = 3; k-- > 0;) {
    threads.emplace_back([&, k] {
      wexo_entry_reader* reader = nullptr;
      errors[k] = wexo_entry_open_segment(o.f, x.large, k, &reader);
      if (errors[k] == WEXO_OK) errors[k] = ReadAll(reader, parts[k]);
      checked[k] = wexo_entry_checked(reader);
      wexo_entry_close(reader);
    });
  }
  for (std::thread& t : threads) t.join();
  Bytes joined;
  for (std::uint32_t k = 0; k < 3; ++k) {
    EXPECT_EQ(errors[k], WEXO_OK) << k;
    EXPECT_EQ(checked[k], 1) << k;
    EXPECT_EQ(parts[k].size(), wexo_segment_plain(x.content.size(), k)) << k;
    joined.insert(joined.end(), parts[k].begin(), parts[k].end());
  }
  EXPECT_TRUE(joined == x.content);
  // Whole, with one reader moved on to the small file and back: the same bytes, the file's digest.
  wexo_entry_reader* reader = nullptr;
  ASSERT_EQ(wexo_entry_open_segment(o.f, x.large, 1, &reader), WEXO_OK);
  ASSERT_EQ(wexo_entry_reopen(reader, x.large), WEXO_OK);
  Bytes whole;
  EXPECT_EQ(ReadAll(reader, whole), WEXO_OK);
  EXPECT_EQ(wexo_entry_checked(reader), 1);
  EXPECT_TRUE(whole == x.content);
  EXPECT_EQ(wexo_entry_reopen(reader, x.small), WEXO_OK);
  Bytes small;
  EXPECT_EQ(ReadAll(reader, small), WEXO_OK);
  EXPECT_EQ(std::string(small.begin(), small.end()), "a small file beside it");
  wexo_entry_close(reader);
  // A segment past the file's, and segment 0 of a file of one.
  EXPECT_EQ(wexo_entry_open_segment(o.f, x.large, 3, &reader), WEXO_ERROR_USAGE);
  EXPECT_EQ(reader, nullptr);
  ASSERT_EQ(wexo_entry_open_segment(o.f, x.small, 0, &reader), WEXO_OK);
  small.clear();
  EXPECT_EQ(ReadAll(reader, small), WEXO_OK);
  EXPECT_EQ(small.size(), 22u);
  wexo_entry_close(reader);
  std::size_t bad = 0;
  EXPECT_EQ(wexo_files_verify(o.f, nullptr, &bad, nullptr, 0), WEXO_OK);
}

TEST(SdkSegments, DamageInOneSegmentIsNamedAndTheOthersStillRead) {
  const Fixture x;
  const pack::FolderEntry& e = x.packed.Entries[x.large];
  ASSERT_EQ(e.SegmentSizes.size(), 3u);
  const std::size_t data = static_cast<std::size_t>(x.packed.Layout.Index.DiskDataOffset) + e.DataOffset;
  const std::size_t second = data + e.SegmentSizes[0];
  const std::size_t third = second + e.SegmentSizes[1];
  const struct {
    const char* name;
    std::size_t at;
    std::uint32_t segment;
  } kCases[] = {
      {"in the zstd frame of segment 1", second + e.SegmentSizes[1] / 2, 1},
      // A byte of the stored piece's content, behind the codec byte and the piece header.
      {"in the stored bytes of segment 2", third + WEXO_RUN_CODEC_SIZE + WEXO_PIECE_HEADER_SIZE + 1000, 2},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes file = x.packed.Installer;
    file[c.at] ^= 0x10;
    const OpenFiles o(file);
    ASSERT_EQ(o.error, WEXO_OK) << o.detail;
    for (std::uint32_t k = 0; k < 3; ++k) {
      wexo_entry_reader* reader = nullptr;
      ASSERT_EQ(wexo_entry_open_segment(o.f, x.large, k, &reader), WEXO_OK);
      Bytes out;
      const wexo_error error = ReadAll(reader, out);
      if (k != c.segment) {
        EXPECT_EQ(error, WEXO_OK) << k;
        EXPECT_EQ(wexo_entry_checked(reader), 1) << k;
      } else {
        EXPECT_TRUE(error == WEXO_ERROR_DIGEST || error == WEXO_ERROR_DATA) << wexo_error_text(error);
        EXPECT_EQ(wexo_entry_checked(reader), 0);
        EXPECT_EQ(std::string(wexo_entry_error_detail(reader)).substr(0, 9), "big.bin: ");
      }
      wexo_entry_close(reader);
    }
    std::size_t bad = 0;
    char detail[512] = "";
    EXPECT_NE(wexo_files_verify(o.f, nullptr, &bad, detail, sizeof detail), WEXO_OK);
    EXPECT_EQ(bad, x.large);
    EXPECT_EQ(std::string(detail).substr(0, 9), "big.bin: ") << detail;
  }
  // The stored segment's content changed where no frame check sees it: its own digest does.
  Bytes file = x.packed.Installer;
  file[third + WEXO_RUN_CODEC_SIZE + WEXO_PIECE_HEADER_SIZE + 7] ^= 0x01;
  const OpenFiles o(file);
  ASSERT_EQ(o.error, WEXO_OK) << o.detail;
  wexo_entry_reader* reader = nullptr;
  ASSERT_EQ(wexo_entry_open_segment(o.f, x.large, 2, &reader), WEXO_OK);
  Bytes out;
  EXPECT_EQ(ReadAll(reader, out), WEXO_ERROR_DIGEST);
  EXPECT_STREQ(wexo_entry_error_detail(reader),
               "big.bin: segment 2 of its content does not have the SHA-256 the manifest keeps");
  wexo_entry_close(reader);
}

TEST(SdkSegments, SegmentRecordsThatDoNotAddUpAreRefused) {
  TempDir dir;
  const fs::path folder = dir.Path() / "app";
  PutFile(folder / "big.bin", PatternBytes(WEXO_SEGMENT_SIZE + 10, 2));
  // The records stand behind the entry's path, the last thing in the manifest here.
  const auto record = [](Bytes& m, std::uint32_t k) { return m.size() - (2 - k) * WEXO_SEGMENT_RECORD_SIZE; };
  const struct {
    const char* name;
    std::function<void(Bytes&)> edit;
    std::string detail;
  } kCases[] = {
      {"a segment's size one more", [&](Bytes& m) { ++m[record(m, 0) + WEXO_SEGMENT_DATA_SIZE]; },
       "the segments of \"big.bin\" take"},
      {"a segment's size below its codec byte",
       [&](Bytes& m) { std::memset(m.data() + record(m, 1) + WEXO_SEGMENT_DATA_SIZE, 0, 4); },
       "segment 1 of \"big.bin\" has 0 bytes of data"},
      {"the records cut off", [](Bytes& m) { m.resize(m.size() - 1); },
       "the 2 segment records of \"big.bin\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string detail = ManifestRefusal(folder, c.edit);
    EXPECT_NE(detail.find(c.detail), std::string::npos) << detail;
  }
}

// The entry of path in a manifest without setup options, past the segment records in front of it.
std::size_t EntryAt(const Bytes& m, const std::string& path) {
  const std::uint32_t version = wexo_get_u32(&m[WEXO_MANIFEST_VERSION_FIELD]);
  std::size_t at = WEXO_MANIFEST_HEADER_SIZE;
  for (int t = 0; t < WEXO_MANIFEST_TEXT_COUNT; ++t) at += 2 + wexo_get_u16(&m[at]);
  for (std::uint32_t i = 0; i < wexo_get_u32(&m[WEXO_MANIFEST_ENTRY_COUNT]); ++i) {
    const std::size_t length = wexo_get_u16(&m[at + WEXO_ENTRY_PATH_LENGTH]);
    if (std::string(reinterpret_cast<const char*>(&m[at + WEXO_ENTRY_FIXED_SIZE]), length) == path) return at;
    const std::uint64_t size = wexo_get_u64(&m[at + WEXO_ENTRY_SIZE]);
    at += WEXO_ENTRY_FIXED_SIZE + length +
          (m[at + WEXO_ENTRY_KIND] == WEXO_ENTRY_KIND_FILE ? wexo_segment_count(version, size) : 0) *
              std::size_t{WEXO_SEGMENT_RECORD_SIZE};
  }
  throw std::runtime_error("no entry " + path);
}

void Put32(Bytes& m, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) m[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A split file's data is its segments' alone: a later file pointing into it, or the split file
// pointing into an earlier file's run (its records made to add up to that run), is refused.
TEST(SdkSegments, ASplitFileSharesNoRun) {
  TempDir dir;
  const fs::path folder = dir.Path() / "app";
  PutFile(folder / "a.txt", "the first file, in a run of its own");
  PutFile(folder / "big.bin", PatternBytes(WEXO_SEGMENT_SIZE + 10, 3));
  PutFile(folder / "c.txt", "the last file");
  // Entry b takes the place (offset and data size) of entry a.
  const auto take = [](Bytes& m, const std::string& a, const std::string& b) {
    const std::size_t from = EntryAt(m, a), to = EntryAt(m, b);
    for (const std::size_t field : {WEXO_ENTRY_DATA_OFFSET, WEXO_ENTRY_DATA_SIZE})
      Put32(m, to + field, wexo_get_u32(&m[from + field]));
  };
  const struct {
    const char* name;
    std::function<void(Bytes&)> edit;
    std::string detail;
  } kCases[] = {
      {"a later file in the split file's data", [&](Bytes& m) { take(m, "big.bin", "c.txt"); },
       "\"c.txt\" shares the data of \"big.bin\", which is split into segments"},
      {"the split file in an earlier file's run",
       [&](Bytes& m) {
         take(m, "a.txt", "big.bin");
         const std::uint32_t size = wexo_get_u32(&m[EntryAt(m, "a.txt") + WEXO_ENTRY_DATA_SIZE]);
         const std::size_t records = EntryAt(m, "big.bin") + WEXO_ENTRY_FIXED_SIZE + 7;
         Put32(m, records + WEXO_SEGMENT_DATA_SIZE, size - 2);
         Put32(m, records + WEXO_SEGMENT_RECORD_SIZE + WEXO_SEGMENT_DATA_SIZE, 2);
       },
       "\"big.bin\" is split into segments, but shares the data of \"a.txt\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string detail = ManifestRefusal(folder, c.edit);
    EXPECT_NE(detail.find(c.detail), std::string::npos) << detail;
  }
}

}  // namespace
}  // namespace wexo::test
