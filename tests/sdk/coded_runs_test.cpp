// Runs in one stream (LZMA2 or zstd) read through the SDK: damage anywhere in a run is refused, and
// the x86 branch filter is undone exactly on the executables at hand (Wine's DLLs, which the
// benchmark packs).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "format/wexo_bcj.h"
#include "pack/run_codec.h"
#include "sdk/files_reading.h"
#include "sdk/wexo_walk.h"
#include "support/folder_fixture.h"
#include "support/temp_dir.h"

namespace wexo::test {
namespace {

namespace fs = std::filesystem;

Bytes FileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The x64 DLLs of the benchmark folder: Wine's, by name, up to 256 MiB (none where Wine is not
// installed), up to 32 MiB of its x86 ones, and of the system's own libraries (ELF).
std::vector<fs::path> Executables() {
  std::vector<fs::path> chosen;
  for (const auto& [folder, budget] :
       {std::pair<const char*, std::uintmax_t>{"/usr/lib/x86_64-linux-gnu/wine/x86_64-windows", 256u << 20},
        {"/usr/lib/i386-linux-gnu/wine/i386-windows", 32u << 20},
        {"/usr/lib/x86_64-linux-gnu", 32u << 20}}) {
    std::error_code error;
    std::vector<std::pair<std::uintmax_t, fs::path>> files;
    for (const auto& entry : fs::directory_iterator(folder, error))
      if (entry.is_regular_file()) files.emplace_back(entry.file_size(), entry.path());
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    std::uintmax_t total = 0;
    for (const auto& [size, path] : files) {
      if (total + size > budget) continue;
      total += size;
      chosen.push_back(path);
    }
  }
  return chosen;
}

TEST(CodedRun, TheBranchFilterIsUndoneExactlyOnEveryExecutableAtHand) {
  const std::vector<fs::path> files = Executables();
  if (files.empty()) GTEST_SKIP() << "no Wine DLLs on this machine";
  std::size_t filtered = 0, changed = 0;
  for (const fs::path& path : files) {
    SCOPED_TRACE(path.string());
    pack::FolderEntry entry;
    entry.Path = path.filename().string();
    entry.Source = path;
    entry.Size = fs::file_size(path);
    const std::vector<wexo_bcj_range> code = pack::CodeOf(entry);
    if (code.empty()) continue;
    ++filtered;
    const Bytes plain = FileBytes(path);
    Bytes coded = plain;
    std::size_t next = 0;
    EXPECT_EQ(wexo_bcj_x86_ranges(coded.data(), coded.size(), 0, code.data(), code.size(), &next, 1, 1),
              coded.size());
    changed += !std::equal(coded.begin(), coded.end(), plain.begin());
    // Undone in cuts of another length than the writer's, each carrying what is not final yet.
    Bytes back, carry;
    next = 0;
    for (std::size_t at = 0; at < coded.size();) {
      const std::size_t n = std::min<std::size_t>(4093, coded.size() - at);
      carry.insert(carry.end(), coded.begin() + static_cast<std::ptrdiff_t>(at),
                   coded.begin() + static_cast<std::ptrdiff_t>(at + n));
      at += n;
      const std::size_t final =
          wexo_bcj_x86_ranges(carry.data(), carry.size(), static_cast<std::uint32_t>(back.size()),
                              code.data(), code.size(), &next, 0, at == coded.size());
      back.insert(back.end(), carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(final));
      carry.erase(carry.begin(), carry.begin() + static_cast<std::ptrdiff_t>(final));
    }
    EXPECT_TRUE(carry.empty());
    EXPECT_TRUE(back == plain);
  }
  EXPECT_GT(filtered, 0u);
  EXPECT_EQ(changed, filtered);  // every executable's code has branches to convert
}

// Each level that writes runs in one stream, and the codecs it gives filtered and plain runs.
struct CodecCase {
  const char* name;
  pack::Compression compression;
  unsigned filtered, plain;
};
constexpr CodecCase kCodecs[] = {
    {"default", pack::Compression::kDefault, WEXO_RUN_CODEC_LZMA2_X86, WEXO_RUN_CODEC_LZMA2},
    {"max", pack::Compression::kMax, WEXO_RUN_CODEC_LZMA2_X86, WEXO_RUN_CODEC_LZMA2},
    {"zstd", pack::Compression::kZstd, WEXO_RUN_CODEC_ZSTD_X86, WEXO_RUN_CODEC_ZSTD},
};

TEST(CodedRun, ExecutablesBesideOtherFilesPackIntoFilteredRunsAndReadBack) {
  // A few small ones (the four largest under 512 KiB) keep the test short, also under the sanitizers.
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/usr/lib/x86_64-linux-gnu/wine/x86_64-windows", error))
    if (entry.is_regular_file() && entry.file_size() <= (512u << 10)) files.push_back(entry.path());
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    return fs::file_size(a) > fs::file_size(b) || (fs::file_size(a) == fs::file_size(b) && a < b);
  });
  if (files.size() < 4) GTEST_SKIP() << "too few Wine DLLs on this machine";
  const TempDir dir;
  const fs::path folder = dir.Path() / "app";
  fs::create_directories(folder / "bin");
  for (std::size_t i = 0; i < 4; ++i) fs::copy_file(files[i], folder / "bin" / files[i].filename());
  PutFile(folder / "readme.txt", PatternBytes(20000, 3));
  for (const CodecCase& c : kCodecs) {
    SCOPED_TRACE(c.name);
    const PackedFolder packed = PackFolder(folder, SampleProduct(), {}, 0, {}, c.compression);
    const std::size_t data = static_cast<std::size_t>(packed.Layout.Index.DiskDataOffset);
    OpenFiles o(packed.Installer);
    ASSERT_EQ(o.error, WEXO_OK) << o.detail;
    EXPECT_EQ(wexo_files_version(o.f), 3u);
    wexo_entry_reader* reader = nullptr;
    for (std::size_t i = 0; i < wexo_files_count(o.f); ++i) {
      const wexo_entry* e = wexo_files_entry(o.f, i);
      if (e->kind != WEXO_ENTRY_FILE) continue;
      SCOPED_TRACE(e->path);
      const bool executable = std::string(e->path).ends_with(".dll");
      if (e->run == i) {
        EXPECT_EQ(packed.Installer[data + packed.Entries[i].DataOffset], executable ? c.filtered : c.plain);
      }
      for (wexo_entry_reader* through : {reader, static_cast<wexo_entry_reader*>(nullptr)}) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{777}}) {
          const EntryRead r = ReadEntry(o.f, i, piece, through);
          EXPECT_EQ(r.error, WEXO_OK) << r.detail;
          EXPECT_TRUE(r.bytes == FileBytes(packed.Entries[i].Source)) << "in pieces of " << piece;
        }
      }
      if (reader == nullptr) {
        ASSERT_EQ(wexo_entry_open(o.f, i, &reader), WEXO_OK);
      }
    }
    wexo_entry_close(reader);
    std::size_t bad = 0;
    EXPECT_EQ(wexo_files_verify(o.f, nullptr, &bad, nullptr, 0), WEXO_OK);
  }
}

TEST(CodedRun, AFlippedByteAnywhereInARunIsRefusedNamingAFileOfIt) {
  // One run: three texts and a file that does not compress, so literals, matches and raw bytes
  // all lie in the stream.
  const TempDir dir;
  const fs::path folder = dir.Path() / "app";
  PutFile(folder / "a.txt", std::string(300, 'a') + "alpha beta gamma delta");
  PutFile(folder / "b.txt", PatternBytes(900, 2));
  PutFile(folder / "c.txt", "alpha beta gamma delta epsilon" + std::string(200, 'c'));
  PutFile(folder / "d.bin", RandomBytes(150, 4));
  for (const CodecCase& c : kCodecs) {
    SCOPED_TRACE(c.name);
    const PackedFolder packed = PackFolder(folder, SampleProduct(), {}, 0, {}, c.compression);
    const std::size_t data = static_cast<std::size_t>(packed.Layout.Index.DiskDataOffset);
    const std::size_t size = packed.Entries[0].DataSize;
    ASSERT_EQ(packed.Installer[data], c.plain);
    std::size_t harmless = 0;
    for (std::size_t at = 0; at < size; ++at) {
      for (const std::uint8_t bit : {std::uint8_t{0x01}, std::uint8_t{0x80}}) {
        SCOPED_TRACE(testing::Message() << "byte " << at << " bit " << int{bit});
        Bytes file = packed.Installer;
        file[data + at] ^= bit;
        OpenFiles o(file);
        ASSERT_EQ(o.error, WEXO_OK) << o.detail;
        bool refused = false;
        for (std::size_t i = 0; i < wexo_files_count(o.f); ++i) {
          const EntryRead r = ReadEntry(o.f, i, 100);
          if (r.error == WEXO_OK) continue;
          refused = true;
          EXPECT_TRUE(r.error == WEXO_ERROR_DATA || r.error == WEXO_ERROR_DIGEST) << r.error;
          EXPECT_EQ(r.detail.rfind(wexo_files_entry(o.f, i)->path, 0), 0u) << r.detail;
        }
        // A few bits of a stream mean nothing (as a deflate stream's padding, or an LZMA2
        // dictionary larger than the run needs): every file then reads right, each against its
        // SHA-256, so nothing installed differs; the loader's digest record, which pack always
        // fills, still refuses such a file as damaged installation data.
        harmless += !refused;
      }
    }
    EXPECT_LT(harmless * 20, size * 2) << harmless << " of " << size * 2 << " flips changed no file";
  }
}

// A reader holds at most a 64 MiB dictionary per run: a stream that asks for more is refused
// before anything is allocated for it, naming the file. A chunk's control byte LZMA2 does not have
// (3, behind the dictionary byte) is the decoder's fault, named as such, not taken for the stream's
// end or a stream cut short.
TEST(CodedRun, AnLzma2StreamPastWhatAReaderHoldsOrThatDoesNotDecodeIsRefused) {
  const TempDir dir;
  const fs::path folder = dir.Path() / "app";
  PutFile(folder / "a.txt", PatternBytes(5000, 8));
  const PackedFolder packed = PackFolder(folder, SampleProduct(), {}, 0, {}, pack::Compression::kDefault);
  const std::size_t data = static_cast<std::size_t>(packed.Layout.Index.DiskDataOffset);
  ASSERT_EQ(packed.Installer[data], WEXO_RUN_CODEC_LZMA2);
  const struct {
    std::size_t at;  // behind the codec byte
    std::uint8_t value;
    const char* detail;
  } kCases[] = {
      {1, WEXO_RUN_LZMA2_PROPERTY_MAX + 1,
       "a.txt: its run's stream does not decode (its LZMA2 dictionary is larger than 64 MiB)"},
      {1, 40, "a.txt: its run's stream does not decode (its LZMA2 dictionary is larger than 64 MiB)"},
      {2, 0x03, "a.txt: its run's stream does not decode (the bytes are no LZMA2 stream)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.detail);
    Bytes file = packed.Installer;
    file[data + c.at] = c.value;
    OpenFiles o(file);
    ASSERT_EQ(o.error, WEXO_OK) << o.detail;
    const EntryRead r = ReadEntry(o.f, 0, 100);
    EXPECT_EQ(r.error, WEXO_ERROR_DATA);
    EXPECT_EQ(r.detail, c.detail);
  }
}

// What a reader holds for a run, which the setup program keeps its decoding threads' memory within:
// the dictionary or window the run's own bytes give (no more than the run for what the writers
// make), none for pieces and an empty file, and the most a run may take when the bytes do not say.
TEST(CodedRun, WhatAReaderHoldsForARunIsTheDictionaryOrWindowItsBytesGive) {
  const TempDir dir;
  const fs::path folder = dir.Path() / "app";
  PutFile(folder / "a.txt", PatternBytes(70000, 8));
  PutFile(folder / "empty.txt", "");
  const std::uint64_t most = std::uint64_t{64} << 20;
  const struct {
    const char* name;
    pack::Compression compression;
    std::uint64_t low, high;  // what a.txt's run may hold
  } kCases[] = {
      {"default", pack::Compression::kDefault, 70000, 2 * 70000},
      {"max", pack::Compression::kMax, 70000, 2 * 70000},
      {"zstd", pack::Compression::kZstd, 70000, 70000},
      {"deflate", pack::Compression::kDeflate, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const PackedFolder packed = PackFolder(folder, SampleProduct(), {}, 0, {}, c.compression);
    OpenFiles o(packed.Installer);
    ASSERT_EQ(o.error, WEXO_OK) << o.detail;
    const std::size_t a = wexo_files_find(o.f, "a.txt"), empty = wexo_files_find(o.f, "empty.txt");
    EXPECT_GE(wexo_files_run_window(o.f, a), c.low);
    EXPECT_LE(wexo_files_run_window(o.f, a), c.high);
    EXPECT_EQ(wexo_files_run_window(o.f, empty), 0u);
    EXPECT_EQ(wexo_files_run_window(o.f, wexo_files_count(o.f)), most);
  }
  // The run's first bytes changed: an unknown codec, a dictionary past the limit, and a zstd frame
  // whose header is no header all count as the most.
  const PackedFolder lzma = PackFolder(folder, SampleProduct(), {}, 0, {}, pack::Compression::kDefault);
  const PackedFolder zstd = PackFolder(folder, SampleProduct(), {}, 0, {}, pack::Compression::kZstd);
  const struct {
    const PackedFolder* packed;
    std::size_t at;  // from the run's codec byte
    std::uint8_t value;
  } kDamage[] = {{&lzma, 0, 9}, {&lzma, 1, WEXO_RUN_LZMA2_PROPERTY_MAX + 1}, {&zstd, 1, 0x00}};
  for (const auto& d : kDamage) {
    SCOPED_TRACE(testing::Message() << "byte " << d.at << " = " << int{d.value});
    Bytes file = d.packed->Installer;
    const std::size_t data = static_cast<std::size_t>(d.packed->Layout.Index.DiskDataOffset);
    const auto run = std::find_if(d.packed->Entries.begin(), d.packed->Entries.end(),
                                  [](const auto& e) { return e.Path == "a.txt"; });
    ASSERT_NE(run, d.packed->Entries.end());
    file[data + run->DataOffset + d.at] = d.value;
    OpenFiles o(file);
    ASSERT_EQ(o.error, WEXO_OK) << o.detail;
    EXPECT_EQ(wexo_files_run_window(o.f, wexo_files_find(o.f, "a.txt")), most);
  }
}

}  // namespace
}  // namespace wexo::test
