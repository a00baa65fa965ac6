// The setup program library reads packed folders as our writer packs them: every entry's bytes in
// any read size and on several threads at once, each damaged region refused naming the file, and a
// manifest that names what may not be written refused before anything is read.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <random>
#include <thread>

#include "sdk/files_reading.h"
#include "support/folder_fixture.h"
#include "support/temp_dir.h"
#include "wexo_files.h"

namespace wexo::test {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives empty Bytes,
// the same as an empty file, so the round trip checks separately that the path exists.
Bytes FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Manifest paths separate folders with backslashes. They become slashes here so that the result
// can be joined to the folder that was packed; "b\c.txt" gives "b/c.txt".
std::string OnDisk(const std::string& path) {
  std::string local = path;
  std::replace(local.begin(), local.end(), '\\', '/');
  return local;
}

// One folder to pack: make fills a directory that already exists and is empty, and name also
// becomes part of the test's name.
struct FolderCase {
  const char* name;
  std::function<void(const fs::path&)> make;
};

const FolderCase kFolders[] = {
    {"empty folder", [](const fs::path&) {}},
    {"empty files and folders",
     [](const fs::path& d) {
       PutFile(d / "a.txt", "");
       PutFile(d / "b" / "c.txt", "");
       fs::create_directories(d / "b" / "empty");
     }},
    {"deep nesting",
     [](const fs::path& d) {
       fs::path p = d;
       // The folders nest as level0/level1/.../level39. The names take 270 characters and the
       // separators between them 39, so with "/deep.txt" the relative path is 318 characters long,
       // past the 260 of the classic Windows path limit.
       for (int i = 0; i < 40; ++i) p /= "level" + std::to_string(i);
       PutFile(p / "deep.txt", "at the bottom");
     }},
    {"Cyrillic and CJK names",
     [](const fs::path& d) {
       PutFile(d / "Программа" / "файл.txt", "привет");
       PutFile(d / "程序" / "文件.dat", PatternBytes(5000));
       PutFile(d / "Ünïcödé ☃.txt", "snow");
     }},
    {"files that do not compress and files that do",
     [](const fs::path& d) {
       // The sizes lie around the piece boundary: two whole pieces with a remainder, one byte more
       // than a piece, exactly one piece, and a single byte.
       PutFile(d / "random.bin", RandomBytes(2 * WEXO_PIECE_SIZE + 12345, 1));
       PutFile(d / "pattern.bin", PatternBytes(WEXO_PIECE_SIZE + 1));
       PutFile(d / "exact.bin", PatternBytes(WEXO_PIECE_SIZE, 3));
       PutFile(d / "one.bin", "x");
     }},
    {"small files sharing runs around large ones",
     [](const fs::path& d) {
       // The 600 files are spread over m0 to m6 and mix three kinds of content. Every fiftieth is
       // empty, other multiples of three are random, and the rest are patterned: f50 has no bytes,
       // f3 has 33 random ones, and f599 has 22163 patterned ones in m4.
       for (int i = 0; i < 600; ++i)
         PutFile(d / ("m" + std::to_string(i % 7)) / ("f" + std::to_string(i)),
                 i % 50 == 0  ? Bytes()
                 : i % 3 == 0 ? RandomBytes(static_cast<std::size_t>(i) * 11, i)
                              : PatternBytes(static_cast<std::size_t>(i) * 37, i));
       // One file larger than a piece and one just below a piece land in folders that also hold
       // small files, so the runs of small files have to work around them.
       PutFile(d / "m3" / "large.bin", PatternBytes(WEXO_PIECE_SIZE + 5000, 7));
       PutFile(d / "m5" / "nearly a piece.bin", RandomBytes(WEXO_PIECE_SIZE - 100, 8));
     }},
};

class FolderRoundTrip : public testing::TestWithParam<FolderCase> {};

// Packs the folder, then reads it back twice over: first each file through a reader of its own in
// several read sizes, then all files through one reader that is moved from entry to entry. The
// files on disk are the reference for the bytes, and the writer's own entry list is the reference
// for order, path and kind.
TEST_P(FolderRoundTrip, EveryEntryReadsBackInPiecesOf1And777And65536Bytes) {
  TempDir dir;
  const fs::path folder = dir.Path() / "app";
  fs::create_directories(folder);
  GetParam().make(folder);
  // zstd runs: each file read alone decodes its run from the start, hundreds of times here, which
  // zstd does about ten times as fast as LZMA2; above the decoder the reader is the same for both,
  // and tests/sdk/coded_runs_test.cpp reads every codec's runs in all these ways.
  const PackedFolder packed = PackFolder(folder, SampleProduct(), {}, 0, {}, pack::Compression::kZstd);
  OpenFiles o(packed.Installer);
  ASSERT_EQ(o.error, WEXO_OK) << o.detail;
  ASSERT_EQ(wexo_files_count(o.f), packed.Entries.size());
  const wexo_product* product = wexo_files_product(o.f);
  EXPECT_STREQ(product->name, "Sample App");
  EXPECT_STREQ(product->publisher, "Sample Corp");
  EXPECT_EQ(std::string(product->app_id).size(), 38u);
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < packed.Entries.size(); ++i) {
    const wexo_entry* e = wexo_files_entry(o.f, i);
    const pack::FolderEntry& written = packed.Entries[i];
    EXPECT_EQ(e->path, written.Path);
    EXPECT_EQ(e->kind == WEXO_ENTRY_FOLDER, written.Folder);
    // u8path is needed because the manifest's path is UTF-8; the Cyrillic and CJK names must find
    // their files again whatever the native encoding is.
    EXPECT_TRUE(fs::exists(folder / fs::u8path(OnDisk(e->path))));
    if (e->kind == WEXO_ENTRY_FOLDER) continue;
    total += e->size;
    const Bytes expected = FileBytes(folder / fs::u8path(OnDisk(e->path)));
    // 777 does not divide 65536, so its reads end at uneven places, while 65536 takes a small file
    // whole in one call.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{777}, std::size_t{65536}}) {
      // Reading by single bytes costs one library call for each byte, so entries above three
      // pieces skip that size and are still read in the other two.
      if (piece == 1 && e->size > 3 * WEXO_PIECE_SIZE) continue;
      const EntryRead r = ReadEntry(o.f, i, piece);
      ASSERT_EQ(r.error, WEXO_OK) << r.detail;
      EXPECT_EQ(r.bytes, expected) << e->path << " in pieces of " << piece;
    }
  }
  // The total counts the unpacked sizes of files only; folders were skipped before the sum.
  EXPECT_EQ(wexo_files_total_size(o.f), total);
  // The entry count is the first index out of range, and it must give null rather than an entry.
  EXPECT_EQ(wexo_files_entry(o.f, packed.Entries.size()), nullptr);

  // One reader moved along every file, forwards as a setup program reads them, then backwards,
  // which takes each run from its start again; a file's run is an earlier file sharing its data.
  for (const bool backwards : {false, true}) {
    // The reader is opened at the first file met, since folders have no data to read. In a folder
    // without files it stays null up to the close below.
    wexo_entry_reader* reader = nullptr;
    for (std::size_t k = 0; k < packed.Entries.size(); ++k) {
      // Backwards, k counts from the end: with five entries, k = 0 gives entry 4 and k = 4 gives
      // entry 0.
      const std::size_t i = backwards ? packed.Entries.size() - 1 - k : k;
      const wexo_entry* e = wexo_files_entry(o.f, i);
      if (e->kind == WEXO_ENTRY_FOLDER) continue;
      // run is the index of the entry that heads the run, so it can be the entry itself or an
      // earlier one, never a later one. The shared DataOffset below proves that both lie in the
      // same data.
      ASSERT_LE(e->run, i);
      EXPECT_EQ(packed.Entries[e->run].DataOffset, packed.Entries[i].DataOffset);
      if (reader == nullptr) {
        ASSERT_EQ(wexo_entry_open(o.f, i, &reader), WEXO_OK);
      }
      // With a reader passed in, ReadEntry calls wexo_entry_reopen, so even the first file is
      // opened and then reopened at the same index, and the reader stays open for the next one.
      const EntryRead r = ReadEntry(o.f, i, 4096, reader);
      ASSERT_EQ(r.error, WEXO_OK) << r.detail;
      EXPECT_EQ(r.bytes, FileBytes(folder / fs::u8path(OnDisk(e->path))))
          << e->path << (backwards ? " backwards" : "");
    }
    wexo_entry_close(reader);
  }
}

INSTANTIATE_TEST_SUITE_P(Folders, FolderRoundTrip, testing::ValuesIn(kFolders), [](const auto& param) {
  std::string name;
  // GoogleTest accepts only ASCII letters, digits and underscores in parameter names, so "deep
  // nesting" becomes "deep_nesting".
  for (const char c : std::string(param.param.name)) name += std::isalnum(c) ? c : '_';
  return name;
});

// Four threads share one wexo_files handle, and each has a reader of its own. This installer is
// opened by path, where the other tests here open theirs from memory.
TEST(FolderReader, ManyFilesReadOnSeveralThreadsAtOnceFromTheInstallerFile) {
  TempDir dir;
  const fs::path folder = dir.Path() / "app";
  // 200 files go into each of d0 to d99. Every file holds a different number, so bytes taken from
  // a neighbour in the same run would not compare equal. The largest product, 19999 * 7919 =
  // 158372081, fits an int.
  for (int i = 0; i < 20000; ++i)
    PutFile(folder / ("d" + std::to_string(i % 100)) / ("f" + std::to_string(i) + ".txt"),
            std::to_string(i * 7919));
  PutFile(folder / "big.bin", RandomBytes(3 * WEXO_PIECE_SIZE, 9));
  const PackedFolder packed = PackFolder(folder);
  const std::string path = dir.Write("setup.exe", packed.Installer);
  wexo_installer* w = nullptr;
  ASSERT_EQ(wexo_open_path(path.c_str(), &w), WEXO_OK);
  wexo_files* f = nullptr;
  ASSERT_EQ(wexo_open_files(w, &f), WEXO_OK) << wexo_error_detail(w);
  // 20000 small files, the 100 folders that hold them, and big.bin.
  ASSERT_EQ(wexo_files_count(f), 20000u + 100u + 1u);
  // Each thread takes whole runs, as the header says, with one reader moved along each.
  std::vector<std::thread> threads;
  // Each thread writes only the element at its own index t, and the vectors keep their size while
  // the threads run, so the counters need no lock.
  std::vector<int> wrong(4, 0), read(4, 0);
  // Hands out each entry index exactly once, so no two threads can take the same run.
  std::atomic<std::size_t> next{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      wexo_entry_reader* reader = nullptr;
      for (std::size_t first; (first = next++) < wexo_files_count(f);) {
        // Only the file that heads a run is taken as a start. Folders and later members are passed
        // over here; the members are reached through the head's run_next chain.
        if (wexo_files_entry(f, first)->kind != WEXO_ENTRY_FILE || wexo_files_entry(f, first)->run != first)
          continue;
        // A run's files need not be neighbours in the manifest: run_next links them.
        for (std::size_t i = first; i < wexo_files_count(f); i = wexo_files_entry(f, i)->run_next) {
          // The chain ends when run_next is no longer below the entry count.
          const wexo_entry* e = wexo_files_entry(f, i);
          if (reader == nullptr && wexo_entry_open(f, i, &reader) != WEXO_OK) ++wrong[t];
          const EntryRead r = ReadEntry(f, i, 4096, reader);
          ++read[t];
          if (r.error != WEXO_OK || r.bytes != FileBytes(folder / OnDisk(e->path))) ++wrong[t];
        }
      }
      wexo_entry_close(reader);
    });
  }
  // The threads use f, the counters and next by reference, so all of them must have finished
  // before the counters are read and the handles closed.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
  // 20000 small files and big.bin. Together with the count of wrong results, this shows that the
  // chains lead to every file and to none twice.
  EXPECT_EQ(read[0] + read[1] + read[2] + read[3], 20001);
  // The files handle came from the installer handle and is closed before it, in the same order as
  // in OpenFiles.
  wexo_files_close(f);
  wexo_close(w);
}

TEST(FolderReader, AnInstallerWithoutAFolderIsNotFiles) {
  const Bytes installer = InstallerFixture().Build();
  OpenFiles o(installer);
  EXPECT_EQ(o.error, WEXO_ERROR_NOT_FILES);
  EXPECT_EQ(o.f, nullptr);
}

// A folder of two files, packed, and what the reader says when one region is damaged.
class DamagedFolder : public testing::Test {
 protected:
  // The tests rely on first.txt being entry 0 and second.bin entry 1. The second is longer than
  // one piece.
  void SetUp() override {
    folder_ = dir_.Path() / "app";
    PutFile(folder_ / "first.txt", "the first file");
    PutFile(folder_ / "second.bin", PatternBytes(WEXO_PIECE_SIZE + 200000, 5));
  }
  // Runs of deflated pieces, as the first releases wrote, which every reader still reads.
  PackedFolder Pack(const std::function<void(Bytes&)>& edit = {}) {
    // edit changes the manifest before it is sealed into the installer, so the changed manifest
    // still passes the chunk check and reaches the code that reads it. Damage done to the finished
    // installer does not get that far.
    return PackFolder(folder_, SampleProduct(), edit, 0, {}, pack::Compression::kDeflate);
  }
  // Offset in the installer of second.bin's first piece header.
  static std::size_t SecondPiece(const PackedFolder& p) {
    // DataOffset counts from the start of the packed data, and DiskDataOffset is where that data
    // starts in the installer.
    return static_cast<std::size_t>(p.Layout.Index.DiskDataOffset) + p.Entries[1].DataOffset;
  }
  TempDir dir_;
  fs::path folder_;
};

TEST_F(DamagedFolder, AFlippedBitInAPieceIsFoundByTheEntryItBelongsTo) {
  const PackedFolder packed = Pack();
  ASSERT_EQ(packed.Entries[1].Path, "second.bin");
  for (const std::size_t into : {std::size_t{0}, std::size_t{1}, std::size_t{4}, std::size_t{40},
                                 std::size_t{packed.Entries[1].DataSize - 1}}) {
    // Each round damages a fresh copy, so exactly one bit is wrong at a time.
    Bytes file = packed.Installer;
    file[SecondPiece(packed) + into] ^= 0x10;
    OpenFiles o(file);
    ASSERT_EQ(o.error, WEXO_OK) << o.detail;
    // The damage lies in second.bin's run, so first.txt must still read right.
    EXPECT_EQ(ReadEntry(o.f, 0, 777).error, WEXO_OK);
    const EntryRead r = ReadEntry(o.f, 1, 777);
    // The last byte of a deflate stream may end in padding bits that mean nothing: then the file
    // reads right, and what installs is what was packed. Wrong bytes never pass.
    if (r.error == WEXO_OK) {
      EXPECT_EQ(into, packed.Entries[1].DataSize - 1u);
      EXPECT_EQ(r.bytes, PatternBytes(WEXO_PIECE_SIZE + 200000, 5));
    } else {
      EXPECT_TRUE(r.error == WEXO_ERROR_DATA || r.error == WEXO_ERROR_DIGEST) << into;
      EXPECT_NE(r.detail.find("second.bin"), std::string::npos) << r.detail;
    }
  }
}

TEST(FolderReader, ADamagedByteInASharedRunFailsTheFileItBelongsToAlone) {
  // Bytes that do not compress, so the run is one stored piece and a byte of it is one file's.
  TempDir dir;
  const fs::path folder = dir.Path() / "app";
  for (int i = 0; i < 5; ++i) PutFile(folder / ("f" + std::to_string(i)), RandomBytes(3000, i));
  const PackedFolder packed = PackFolder(folder, SampleProduct(), {}, 0, {}, pack::Compression::kDeflate);
  // An offset of 0 for the last file shows that all five share the first run. DataSize is that of
  // the whole run: one piece header and 15000 bytes, with nothing gained by compression.
  ASSERT_EQ(packed.Entries[4].DataOffset, 0u);
  ASSERT_EQ(packed.Entries[4].DataSize, WEXO_PIECE_HEADER_SIZE + 5 * 3000u);
  Bytes file = packed.Installer;
  // This is byte 2 * 3000 + 1234 = 7234 of the run. f2 owns bytes 6000 to 8999, so the damage is
  // in f2 alone.
  file[static_cast<std::size_t>(packed.Layout.Index.DiskDataOffset) + WEXO_PIECE_HEADER_SIZE + 2 * 3000 +
       1234] ^= 0x01;
  OpenFiles o(file);
  ASSERT_EQ(o.error, WEXO_OK) << o.detail;
  wexo_entry_reader* reader = nullptr;
  ASSERT_EQ(wexo_entry_open(o.f, 0, &reader), WEXO_OK);
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    // Each file is read through the moved reader and through one of its own, so the failure at f2
    // must not keep the moved reader from f3 and f4. The cast gives both list elements one type,
    // which the braced list needs.
    for (wexo_entry_reader* through : {reader, static_cast<wexo_entry_reader*>(nullptr)}) {
      const EntryRead r = ReadEntry(o.f, i, 1000, through);
      // The piece is stored, so a changed byte does not upset any decoding; the file's own digest
      // is what finds it.
      EXPECT_EQ(r.error, i == 2 ? WEXO_ERROR_DIGEST : WEXO_OK) << r.detail;
      if (i == 2) {
        EXPECT_NE(r.detail.find("f2"), std::string::npos) << r.detail;
      }
    }
  }
  wexo_entry_close(reader);
}

TEST(FolderReader, AManifestOfVersion1WithOneFileInEachRunReadsAsBefore) {
  TempDir dir;
  const fs::path folder = dir.Path() / "app";
  PutFile(folder / "a.bin", PatternBytes(WEXO_PIECE_SIZE + 1, 1));
  PutFile(folder / "b.txt", "b");
  PutFile(folder / "c.bin", PatternBytes(WEXO_PIECE_SIZE, 3));
  // Only the version byte is changed. The sizes leave each file in a run of its own, which the
  // loop checks by run being equal to the entry's index.
  const PackedFolder packed = PackFolder(
      folder, SampleProduct(), [](Bytes& m) { m[WEXO_MANIFEST_VERSION_FIELD] = 1; }, 0, {},
      pack::Compression::kDeflate);
  OpenFiles o(packed.Installer);
  ASSERT_EQ(o.error, WEXO_OK) << o.detail;
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(wexo_files_entry(o.f, i)->run, i);
    const EntryRead r = ReadEntry(o.f, i, 65536);
    EXPECT_EQ(r.error, WEXO_OK) << r.detail;
    EXPECT_EQ(r.bytes, FileBytes(folder / OnDisk(wexo_files_entry(o.f, i)->path)));
  }
}

TEST_F(DamagedFolder, AFlippedBitInTheManifestFailsItsChunkCheck) {
  Bytes file = Pack().Installer;
  // The flip is made in the finished installer, ten bytes before the index, so opening already
  // fails and no entry can be read.
  file[static_cast<std::size_t>(MarkerOf(file).IndexOffset) - 10] ^= 0x01;
  OpenFiles o(file);
  EXPECT_EQ(o.error, WEXO_ERROR_SETUP_DATA) << o.detail;
}

TEST_F(DamagedFolder, AWrongDigestInTheManifestNamesTheFile) {
  const PackedFolder packed = Pack([](Bytes& m) {
    const std::size_t at = ManifestEntryOffset(m, "first.txt");
    // Flips a bit in the fourth byte of the stored digest. The packed data is intact and the
    // folder opens; the mismatch shows only when first.txt is read.
    m[at + WEXO_ENTRY_SHA256 + 3] ^= 0x80;
  });
  OpenFiles o(packed.Installer);
  ASSERT_EQ(o.error, WEXO_OK) << o.detail;
  const EntryRead r = ReadEntry(o.f, 0, 65536);
  EXPECT_EQ(r.error, WEXO_ERROR_DIGEST);
  EXPECT_NE(r.detail.find("first.txt"), std::string::npos) << r.detail;
  EXPECT_EQ(ReadEntry(o.f, 1, 65536).error, WEXO_OK);
}

TEST_F(DamagedFolder, AManifestThatNamesWhatMayNotBeWrittenIsRefused) {
  // The name has eight characters, so another eight can be written over it without changing a
  // length or moving a later entry.
  PutFile(folder_ / "abcdefgh", "x");
  struct Craft {
    const char* what;
    std::function<void(Bytes&, std::size_t)> edit;
  };
  const auto rename = [](const char* name) {
    // Copies exactly eight characters, so each replacement must be that long, as "C:\abcde" is.
    // The pointer is kept, not the text, which is enough for string literals.
    return [name](Bytes& m, std::size_t at) {
      std::copy(name, name + 8, m.begin() + static_cast<std::ptrdiff_t>(at + WEXO_ENTRY_FIXED_SIZE));
    };
  };
  const Craft crafts[] = {
      {"step up", rename("..\\abcde")},
      {"drive", rename("C:\\abcde")},
      {"device path", rename("\\\\?\\abcd")},
      {"stream", rename("abc:defg")},
      {"device name", rename("NUL.abcd")},
      {"absolute", rename("\\abcdefg")},
      {"link entry", [](Bytes& m, std::size_t at) { m[at + WEXO_ENTRY_KIND] = 2; }},
      {"newer layout",
       [](Bytes& m, std::size_t) { m[WEXO_MANIFEST_VERSION_FIELD] = WEXO_MANIFEST_VERSION + 1; }},
      {"data of a run that is not the one before",
       [](Bytes& m, std::size_t at) {
         // Gives the small file the data offset of second.bin, so the entry points at a run that
         // its place in the manifest does not allow.
         const std::size_t first = ManifestEntryOffset(m, "second.bin");
         std::copy_n(m.begin() + static_cast<std::ptrdiff_t>(first + WEXO_ENTRY_DATA_OFFSET), 8,
                     m.begin() + static_cast<std::ptrdiff_t>(at + WEXO_ENTRY_DATA_OFFSET));
       }},
  };
  for (const Craft& craft : crafts) {
    // The manifest is crafted anew for each case. A failed ASSERT in here leaves only the lambda,
    // not the test.
    const PackedFolder packed = Pack([&](Bytes& m) {
      const std::size_t at = ManifestEntryOffset(m, "abcdefgh");
      ASSERT_NE(at, std::string::npos);
      craft.edit(m, at);
    });
    OpenFiles o(packed.Installer);
    EXPECT_EQ(o.error, WEXO_ERROR_MANIFEST) << craft.what;
    // Refusal comes when the folder is opened, so there is no handle through which an entry could
    // be read.
    EXPECT_EQ(o.f, nullptr);
    EXPECT_NE(o.detail.find("manifest"), std::string::npos) << o.detail;
  }
}

}  // namespace
}  // namespace wexo::test
