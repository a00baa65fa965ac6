// The walks of wexo_walk.h over folders our writer packs, in deflated pieces and in zstd runs: the
// runs cover every file once, a path is found where it stands, progress counts what the readers hand
// out and a stop from another thread ends a read at the next piece (within a zstd frame, at the next
// block), and checking everything names the first damaged file in the manifest's order.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "support/folder_fixture.h"
#include "support/temp_dir.h"
#include "wexo_walk.h"

namespace wexo::test {
namespace {

namespace fs = std::filesystem;

// An installer opened from memory it holds itself, which must outlive the handle.
struct Opened {
  Bytes bytes;
  wexo_installer* w = nullptr;
  wexo_files* f = nullptr;
  explicit Opened(Bytes installer) : bytes(std::move(installer)) {
    EXPECT_EQ(wexo_open_memory(bytes.data(), bytes.size(), &w), WEXO_OK);
    EXPECT_EQ(wexo_open_files(w, &f), WEXO_OK) << wexo_error_detail(w);
  }
  ~Opened() {
    wexo_files_close(f);
    wexo_close(w);
  }
};

// Files of two kinds alternating in the manifest, so their runs interleave: a.txt, b.bin, c.txt,
// d.bin, ... lie in one run of .bin files and one of .txt files; an empty file and folders beside.
fs::path Interleaved(const TempDir& dir) {
  const fs::path folder = dir.Path() / "app";
  for (int i = 0; i < 8; ++i) {
    const std::string name = std::string(1, static_cast<char>('a' + i)) + (i % 2 == 0 ? ".txt" : ".bin");
    PutFile(folder / name, RandomBytes(2000 + static_cast<std::size_t>(i), static_cast<unsigned>(i)));
  }
  PutFile(folder / "empty.dat", "");
  PutFile(folder / "sub" / "large.bin", PatternBytes(2 * WEXO_PIECE_SIZE + 10, 4));
  fs::create_directories(folder / "sub" / "nothing");
  return folder;
}

// Both forms a run takes: deflated pieces, and one zstd frame (the default).
const struct {
  const char* name;
  pack::Compression compression;
} kCodecs[] = {{"deflated pieces", pack::Compression::kDeflate}, {"zstd runs", pack::Compression::kDefault}};

TEST(SdkWalk, TheRunsCoverEveryFileOnceAndFollowTheManifest) {
  TempDir dir;
  TempDir emptyDir;
  fs::create_directories(emptyDir.Path() / "app" / "only a folder");
  const fs::path interleaved = Interleaved(dir);
  for (const auto& codec : kCodecs)
    for (const fs::path& folder : {interleaved, emptyDir.Path() / "app"}) {
      SCOPED_TRACE(folder.string() + ", " + codec.name);
      const Opened o(PackFolder(folder, SampleProduct(), {}, 0, {}, codec.compression).Installer);
      const std::size_t count = wexo_files_count(o.f);
      std::vector<std::size_t> runs;
      std::multiset<std::size_t> seen;
      for (std::size_t i = wexo_files_first_run(o.f); i < count; i = wexo_files_next_run(o.f, i)) {
        runs.push_back(i);
        for (std::size_t j = i; j < count; j = wexo_files_entry(o.f, j)->run_next) seen.insert(j);
      }
      std::multiset<std::size_t> files;
      std::vector<std::size_t> beginners;
      for (std::size_t i = 0; i < count; ++i) {
        const wexo_entry* e = wexo_files_entry(o.f, i);
        if (e->kind != WEXO_ENTRY_FILE) continue;
        files.insert(i);
        if (e->run == i) beginners.push_back(i);
      }
      EXPECT_EQ(seen, files);
      EXPECT_EQ(runs, beginners);
      EXPECT_EQ(wexo_files_next_run(o.f, count), count);
    }
}

TEST(SdkWalk, APathIsFoundWhereItStandsAndNothingElseIs) {
  TempDir dir;
  const Opened o(PackFolder(Interleaved(dir), SampleProduct()).Installer);
  const std::size_t count = wexo_files_count(o.f);
  for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(wexo_files_find(o.f, wexo_files_entry(o.f, i)->path), i);
  const std::size_t large = wexo_files_find(o.f, "sub\\large.bin");
  ASSERT_LT(large, count);
  EXPECT_EQ(wexo_files_find(o.f, "sub/large.bin"), large);
  for (const char* absent :
       {"", "sub\\large", "sub\\large.bin\\x", "SUB\\large.bin", "large.bin", "sub\\", "z"})
    EXPECT_EQ(wexo_files_find(o.f, absent), count) << absent;
  EXPECT_EQ(wexo_files_find(o.f, nullptr), count);
}

// Reads entry i to its end through reader; the code of the read that ended it.
wexo_error ReadToEnd(wexo_entry_reader* reader, std::size_t piece = 4096) {
  Bytes buffer(piece);
  for (;;) {
    std::size_t got = 0;
    const wexo_error e = wexo_entry_read(reader, buffer.data(), buffer.size(), &got);
    if (e != WEXO_OK || got == 0) return e;
  }
}

TEST(SdkWalk, ProgressCountsWhatTheReadersHandOutAndCheckedSaysWhenAFileIsWhole) {
  TempDir dir;
  const fs::path folder = Interleaved(dir);
  for (const auto& codec : kCodecs) {
    SCOPED_TRACE(codec.name);
    const Opened o(PackFolder(folder, SampleProduct(), {}, 0, {}, codec.compression).Installer);
    wexo_progress* p = wexo_progress_create();
    ASSERT_NE(p, nullptr);
    wexo_entry_reader* reader = nullptr;
    const std::size_t count = wexo_files_count(o.f);
    for (std::size_t i = wexo_files_first_run(o.f); i < count; i = wexo_files_next_run(o.f, i)) {
      for (std::size_t j = i; j < count; j = wexo_files_entry(o.f, j)->run_next) {
        if (reader == nullptr) {
          ASSERT_EQ(wexo_entry_open(o.f, j, &reader), WEXO_OK);
        } else {
          ASSERT_EQ(wexo_entry_reopen(reader, j), WEXO_OK);
        }
        wexo_entry_set_progress(reader, p);
        EXPECT_EQ(wexo_entry_checked(reader), 0) << j;
        EXPECT_EQ(ReadToEnd(reader), WEXO_OK);
        EXPECT_EQ(wexo_entry_checked(reader), 1) << j;
      }
    }
    EXPECT_EQ(wexo_progress_done(p), wexo_files_total_size(o.f));
    wexo_progress_add(p, 5);
    EXPECT_EQ(wexo_progress_done(p), wexo_files_total_size(o.f) + 5);
    wexo_entry_close(reader);
    wexo_progress_free(p);
  }
  // Null is nothing at all.
  wexo_progress_add(nullptr, 1);
  wexo_progress_cancel(nullptr);
  EXPECT_EQ(wexo_progress_done(nullptr), 0u);
  EXPECT_EQ(wexo_progress_cancelled(nullptr), 0);
  EXPECT_EQ(wexo_entry_checked(nullptr), 0);
}

TEST(SdkWalk, AStopAskedFromAnotherThreadEndsTheReadAtTheNextPiece) {
  TempDir dir;
  const fs::path folder = Interleaved(dir);
  // Deflated, the stop waits for the piece's end; a zstd run is one frame, which stops at the next
  // block, long before the run's end.
  const struct {
    pack::Compression compression;
    std::string detail;
  } kCases[] = {{pack::Compression::kDeflate, "sub\\large.bin: stopped before piece 1"},
                {pack::Compression::kDefault, "sub\\large.bin: stopped at byte "}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.detail);
    const Opened o(PackFolder(folder, SampleProduct(), {}, 0, {}, c.compression).Installer);
    const std::size_t large = wexo_files_find(o.f, "sub\\large.bin");
    wexo_progress* p = wexo_progress_create();
    std::mutex lock;
    std::condition_variable changed;
    bool onePieceRead = false, cancelled = false;
    wexo_error stopped = WEXO_OK, again = WEXO_OK;
    std::size_t gotWhenStopped = 1;
    std::string detail;
    // The reader hands out exactly one piece, then waits for the other thread's stop, so that the
    // outcome does not hang on which thread runs faster.
    std::thread reading([&] {
      wexo_entry_reader* reader = nullptr;
      ASSERT_EQ(wexo_entry_open(o.f, large, &reader), WEXO_OK);
      wexo_entry_set_progress(reader, p);
      Bytes buffer(WEXO_PIECE_SIZE / 8);
      for (int k = 0; k < 8; ++k) {
        std::size_t got = 0;
        EXPECT_EQ(wexo_entry_read(reader, buffer.data(), buffer.size(), &got), WEXO_OK);
        EXPECT_EQ(got, buffer.size());
      }
      {
        std::unique_lock<std::mutex> hold(lock);
        onePieceRead = true;
        changed.notify_all();
        changed.wait(hold, [&] { return cancelled; });
      }
      stopped = wexo_entry_read(reader, buffer.data(), buffer.size(), &gotWhenStopped);
      detail = wexo_entry_error_detail(reader);
      // The stop sticks, also for a reader moved to the file again.
      std::size_t got = 0;
      EXPECT_EQ(wexo_entry_reopen(reader, large), WEXO_OK);
      again = wexo_entry_read(reader, buffer.data(), buffer.size(), &got);
      EXPECT_EQ(wexo_entry_checked(reader), 0);
      wexo_entry_close(reader);
    });
    {
      std::unique_lock<std::mutex> hold(lock);
      changed.wait(hold, [&] { return onePieceRead; });
      EXPECT_EQ(wexo_progress_done(p), WEXO_PIECE_SIZE);
      EXPECT_EQ(wexo_progress_cancelled(p), 0);
      wexo_progress_cancel(p);
      cancelled = true;
      changed.notify_all();
    }
    reading.join();
    EXPECT_EQ(stopped, WEXO_ERROR_CANCELLED);
    EXPECT_EQ(gotWhenStopped, 0u);
    EXPECT_EQ(detail.substr(0, c.detail.size()), c.detail);
    EXPECT_EQ(again, WEXO_ERROR_CANCELLED);
    EXPECT_EQ(wexo_progress_done(p), WEXO_PIECE_SIZE);
    EXPECT_EQ(wexo_progress_cancelled(p), 1);
    EXPECT_STREQ(wexo_error_text(WEXO_ERROR_CANCELLED), "Stopped as asked.");
    wexo_progress_free(p);
  }
}

TEST(SdkWalk, CheckingEverythingNamesTheFirstDamagedFileInTheManifestsOrder) {
  TempDir dir;
  const fs::path folder = Interleaved(dir);
  const PackedFolder packed = PackFolder(folder, SampleProduct(), {}, 0, {}, pack::Compression::kDeflate);
  const std::size_t data = static_cast<std::size_t>(packed.Layout.Index.DiskDataOffset);
  const auto entry = [&](const std::string& path) {
    std::size_t i = 0;
    while (packed.Entries[i].Path != path) ++i;
    return i;
  };
  // A byte of a file in its run's one stored piece (the small files do not compress).
  const auto byteOf = [&](const std::string& path) {
    const std::size_t i = entry(path);
    std::size_t in = 0;
    for (std::size_t j = 0; j < i; ++j)
      if (!packed.Entries[j].Folder && packed.Entries[j].DataOffset == packed.Entries[i].DataOffset)
        in += packed.Entries[j].Size;
    return data + packed.Entries[i].DataOffset + WEXO_PIECE_HEADER_SIZE + in + 7;
  };
  const std::string noDigest = ": its content does not have the SHA-256 the manifest keeps";
  // Every file sound, the reserved bytes where the first releases kept a digest of the whole data
  // changed: the files' checks take in every byte of the data, and nothing reads those bytes.
  const Bytes otherReserved = PackFolder(
                                  folder, SampleProduct(), [](Bytes& m) { m[WEXO_MANIFEST_RESERVED] ^= 1; },
                                  0, {}, pack::Compression::kDeflate)
                                  .Installer;
  const std::size_t count = packed.Entries.size();
  const struct {
    const char* name;
    std::vector<std::size_t> flips;
    const Bytes* base;
    wexo_error expected;
    std::size_t bad;
    std::string detail;
  } kCases[] = {
      {"sound", {}, &packed.Installer, WEXO_OK, count, ""},
      {"one file",
       {byteOf("c.txt")},
       &packed.Installer,
       WEXO_ERROR_DIGEST,
       entry("c.txt"),
       "c.txt" + noDigest},
      // The .txt run begins first and meets c.txt; b.bin, in the run behind, comes before it.
      {"two runs, the later run's file first",
       {byteOf("c.txt"), byteOf("b.bin")},
       &packed.Installer,
       WEXO_ERROR_DIGEST,
       entry("b.bin"),
       "b.bin" + noDigest},
      {"two runs, the earlier run's file first",
       {byteOf("a.txt"), byteOf("d.bin")},
       &packed.Installer,
       WEXO_ERROR_DIGEST,
       entry("a.txt"),
       "a.txt" + noDigest},
      {"a piece header",
       {data + packed.Entries[entry("sub\\large.bin")].DataOffset + 2},
       &packed.Installer,
       WEXO_ERROR_DATA,
       entry("sub\\large.bin"),
       "sub\\large.bin: piece 0 at offset"},
      {"only the reserved bytes", {}, &otherReserved, WEXO_OK, count, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes file = *c.base;
    for (const std::size_t at : c.flips) file[at] ^= 0x20;
    const Opened o(file);
    wexo_progress* p = wexo_progress_create();
    std::size_t bad = 12345;
    char detail[512] = "stale";
    EXPECT_EQ(wexo_files_verify(o.f, p, &bad, detail, sizeof detail), c.expected);
    EXPECT_EQ(bad, c.bad);
    EXPECT_EQ(std::string(detail).substr(0, c.detail.size()), c.detail) << detail;
    if (c.expected == WEXO_OK) {
      EXPECT_STREQ(detail, "");
      EXPECT_EQ(wexo_progress_done(p), wexo_files_total_size(o.f));
    }
    wexo_progress_free(p);
  }

  // In a zstd run a flipped byte of the frame is met by a file of that run, named, whichever the
  // damage reaches first.
  {
    const PackedFolder zstd = PackFolder(folder, SampleProduct());
    const std::size_t zData = static_cast<std::size_t>(zstd.Layout.Index.DiskDataOffset);
    const pack::FolderEntry* large = nullptr;
    for (const pack::FolderEntry& e : zstd.Entries)
      if (e.Path == "sub\\large.bin") large = &e;
    ASSERT_NE(large, nullptr);
    Bytes file = zstd.Installer;
    file[zData + large->DataOffset + large->DataSize / 2] ^= 0x20;
    const Opened o(file);
    std::size_t bad = 0;
    char detail[512] = "";
    const wexo_error e = wexo_files_verify(o.f, nullptr, &bad, detail, sizeof detail);
    EXPECT_TRUE(e == WEXO_ERROR_DATA || e == WEXO_ERROR_DIGEST) << wexo_error_text(e);
    ASSERT_LT(bad, zstd.Entries.size());
    EXPECT_EQ(zstd.Entries[bad].DataOffset, large->DataOffset) << "not a file of the damaged run";
    EXPECT_EQ(std::string(detail).substr(0, zstd.Entries[bad].Path.size() + 2),
              zstd.Entries[bad].Path + ": ");
  }

  // Stopped before it began, it reads nothing.
  const Opened o(packed.Installer);
  wexo_progress* p = wexo_progress_create();
  wexo_progress_cancel(p);
  std::size_t bad = 0;
  EXPECT_EQ(wexo_files_verify(o.f, p, &bad, nullptr, 0), WEXO_ERROR_CANCELLED);
  EXPECT_EQ(bad, count);
  EXPECT_EQ(wexo_progress_done(p), 0u);
  wexo_progress_free(p);
}

TEST(SdkWalk, AnEntryThatCannotBeOpenedSaysWhy) {
  TempDir dir;
  const Opened o(PackFolder(Interleaved(dir), SampleProduct()).Installer);
  const std::size_t count = wexo_files_count(o.f);
  const struct {
    std::size_t i;
    wexo_error expected;
    std::string detail;
  } kCases[] = {
      {wexo_files_find(o.f, "a.txt"), WEXO_OK, ""},
      {wexo_files_find(o.f, "sub"), WEXO_ERROR_USAGE, "sub: a folder has no content to read"},
      {count, WEXO_ERROR_USAGE,
       "entry " + std::to_string(count) + " is past the manifest's " + std::to_string(count) + " entries"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.detail);
    wexo_entry_reader* reader = reinterpret_cast<wexo_entry_reader*>(&dir);
    char detail[256] = "stale";
    EXPECT_EQ(wexo_entry_open_ex(o.f, c.i, &reader, detail, sizeof detail), c.expected);
    EXPECT_EQ(detail, c.detail);
    EXPECT_EQ(reader == nullptr, c.expected != WEXO_OK);
    wexo_entry_close(reader);
  }
}

}  // namespace
}  // namespace wexo::test
