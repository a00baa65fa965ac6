// One verdict on every installer: info, info --json, verify and extract --all over damaged files,
// each against what the setup program's reader (sdk/, linked in) makes of the same bytes. No
// command may crash or leave a file behind, each exits as documented, and the tool's two levels
// are the SDK's: what the tool calls sound the SDK reads to the end; what the tool says only the
// reader refuses the SDK refuses at its open for the layout alone, or at a read, or its setup
// program is not exactly ExeSize bytes; and what the SDK refuses at its open is never sound.
#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <sstream>

#include "cli/commands.h"
#include "cli/wexo_fixture.h"
#include "messages/message_table.h"
#include "pack/block_writer.h"
#include "pack/counted_record_writer.h"
#include "pack/messages_file_writer.h"
#include "storage/little_endian.h"
#include "wexo_setup.h"

namespace wexo::test {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int status = 0;
  std::string out;
};

// The tool's library entry, as main calls it, with both streams captured.
ToolRun RunTool(const std::vector<std::string>& arguments) {
  std::ostringstream out, err;
  std::streambuf* const oldOut = std::cout.rdbuf(out.rdbuf());
  std::streambuf* const oldErr = std::cerr.rdbuf(err.rdbuf());
  const int status = cli::Main(arguments);
  std::cout.rdbuf(oldOut);
  std::cerr.rdbuf(oldErr);
  return {status, out.str()};
}

// What the setup program's reader makes of the file: refused at its open, refused at a read of
// one of its parts, or read to the end of every part.
enum class SdkView { kOpenRefuses, kReadRefuses, kReadsAll };

SdkView ReadWithSdk(const Bytes& file) {
  wexo_installer* w = nullptr;
  if (wexo_open_memory(file.data(), file.size(), &w) != WEXO_OK) return SdkView::kOpenRefuses;
  bool all = wexo_read_messages(w) == WEXO_OK;
  const wexo_summary* summary = nullptr;
  all = all && wexo_read_summary(w, &summary) == WEXO_OK;
  std::uint8_t buffer[4096];
  std::size_t got = 1;
  while (all && got != 0) all = wexo_read_setup_data_tail(w, buffer, sizeof buffer, &got) == WEXO_OK;
  got = 1;
  while (all && got != 0) all = wexo_read_installation_data(w, buffer, sizeof buffer, &got) == WEXO_OK;
  wexo_close(w);
  return all ? SdkView::kReadsAll : SdkView::kReadRefuses;
}

// The SDK never reads the setup program: whether it inflates to exactly ExeSize bytes with the
// index's Adler-32 is checked here with zlib alone, for files the SDK opens.
bool SetupProgramSound(const Bytes& file) {
  wexo_installer* w = nullptr;
  if (wexo_open_memory(file.data(), file.size(), &w) != WEXO_OK) return false;
  const wexo_index x = *wexo_index_of(w);
  wexo_close(w);
  if (x.exe_size < 0) return false;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(file.data() + x.exe_offset);
  z.avail_in = static_cast<uInt>(x.exe_compressed_size);
  std::uint8_t piece[1 << 16];
  uLong adler = adler32(0, nullptr, 0);
  int r = Z_OK;
  while (r == Z_OK) {
    z.next_out = piece;
    z.avail_out = sizeof piece;
    r = inflate(&z, Z_NO_FLUSH);
    adler = adler32(adler, piece, static_cast<uInt>(sizeof piece - z.avail_out));
    if (r == Z_BUF_ERROR || z.total_out > static_cast<uLong>(x.exe_size)) break;
  }
  const bool sound = r == Z_STREAM_END && z.avail_in == 0 && z.total_out == static_cast<uLong>(x.exe_size) &&
                     adler == static_cast<std::uint32_t>(x.exe_adler32);
  inflateEnd(&z);
  return sound;
}

// The layout the reader opens a file by (the parts in order, without gaps), from the file's own
// marker and index and its blocks' headers.
bool LayoutSound(const Bytes& file) {
  const PayloadMarker marker = MarkerOf(file);
  const PayloadIndex x = IndexOf(file);
  if (wexo_index_layout_fault(marker.IndexOffset, x.TotalSize, x.ExeOffset, x.ExeCompressedSize,
                              x.MessagesOffset, x.SetupDataOffset, x.DiskDataOffset) != WEXO_LAYOUT_SOUND)
    return false;
  const auto blockEnd = [&file](std::int64_t at) {
    const wexo_block_header h = wexo_block_header_decode(file.data() + at);
    return at +
           static_cast<std::int64_t>(wexo_block_extent(wexo_block_data_size(h.packed_size, h.plain_size)));
  };
  return blockEnd(x.MessagesOffset) == x.SetupDataOffset &&
         blockEnd(x.SetupDataOffset + std::int64_t{kSetupDataSignature.size()}) == marker.IndexOffset;
}

class VerdictSweep : public ::testing::Test {
 protected:
  void SetUp() override {
    // In-process runs of the tool's library: the Windows build's pass has nothing to add here.
    WEXO_SKIP_UNLESS_HOST_BUILD("the commands run in this process");
  }

  // Runs the four commands on file and checks everything each must show; returns the status.
  int Check(const Bytes& file, const std::string& what) {
    SCOPED_TRACE(what);
    const std::string path = dir_.Write("setup.exe", file);
    const std::string out = dir_.File("out");
    const ToolRun info = RunTool({"info", path});
    const ToolRun json = RunTool({"info", "--json", path});
    const ToolRun verify = RunTool({"verify", path});
    const ToolRun extract = RunTool({"extract", path, "--all", out});

    EXPECT_TRUE(info.status == 0 || info.status == 1 || info.status == 4) << info.status;
    EXPECT_EQ(json.status, info.status);
    EXPECT_EQ(verify.status, info.status) << verify.out;
    EXPECT_EQ(extract.status, info.status);
    const std::map<int, std::string> verdicts = {{0, "\"verdict\": \"sound\""},
                                                 {1, "\"verdict\": \"loader-refuses\""},
                                                 {4, "\"verdict\": \"reader-refuses\""}};
    if (verdicts.count(info.status) != 0) {
      EXPECT_NE(json.out.find(verdicts.at(info.status)), std::string::npos) << json.out;
    }
    if (info.status == 0) {
      EXPECT_TRUE(fs::is_directory(out));
      fs::remove_all(out);
    }
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"setup.exe"}) << "nothing is left behind";

    const SdkView sdk = ReadWithSdk(file);
    switch (info.status) {
      case 0:
        EXPECT_EQ(sdk, SdkView::kReadsAll) << "the reader refuses what the tool calls sound";
        break;
      case 1:
        // What the reader reads whole, the loader refuses only for the setup program it alone reads.
        if (sdk == SdkView::kReadsAll) {
          EXPECT_FALSE(SetupProgramSound(file)) << json.out;
        }
        break;
      case 4:
        // The loader starts it: at its open the reader can refuse no more than the layout.
        if (sdk == SdkView::kOpenRefuses) {
          EXPECT_FALSE(LayoutSound(file)) << json.out;
        } else if (sdk == SdkView::kReadsAll) {
          EXPECT_FALSE(SetupProgramSound(file)) << json.out;
        }
        break;
    }
    if (sdk == SdkView::kOpenRefuses) {
      EXPECT_NE(info.status, 0) << "the reader refuses it at its open";
    }
    if (sdk == SdkView::kReadsAll && SetupProgramSound(file)) {
      EXPECT_EQ(info.status, 0) << json.out;
    }
    ++statuses_[info.status];
    return info.status;
  }

  void Report(const std::string& name) const {
    std::cout << name << ":";
    for (const auto& [status, n] : statuses_) std::cout << " exit " << status << " x" << n;
    std::cout << "\n";
  }

  TempDir dir_;
  std::map<int, int> statuses_;
};

// A small installer with both kinds of block, so the sweep stays fast and meets both.
Bytes SmallInstaller(pack::InstallerLayout* layout) {
  InstallerFixture fixture;
  fixture.parts.SetupProgram = PatternBytes(300);
  fixture.parts.InstallationData = PatternBytes(16, 3);
  fixture.parts.SetupDataBlock = pack::BlockKind::kStored;
  fixture.parts.SetupDataTail = {'t', 'a', 'i', 'l'};
  const MessageId used[] = {MsgIdErrorCaption,  MsgIdTempFileFailed, MsgIdLaunchFailed,
                            MsgIdPromptCaption, MsgIdFilesDamaged,   MsgIdPromptText};
  for (std::size_t id = 0; id < MessageCount; ++id) {
    if (std::find(std::begin(used), std::end(used), static_cast<MessageId>(id)) == std::end(used))
      fixture.messages[id].clear();
  }
  return fixture.Build(layout);
}

TEST_F(VerdictSweep, EveryOneByteChangeOfTheMarkerTheIndexAndTheBlockHeaders) {
  pack::InstallerLayout layout;
  const Bytes original = SmallInstaller(&layout);
  ASSERT_EQ(Check(original, "the sound file"), 0);
  const auto at = [](std::int64_t offset) { return static_cast<std::size_t>(offset); };
  const struct {
    const char* name;
    std::size_t begin, size;
  } kRegions[] = {
      {"marker", kMarkerOffset, kMarkerSize},
      {"index", at(layout.IndexOffset), kIndexSize},
      {"messages block header", at(layout.Index.MessagesOffset), 12},
      {"setup data block header", at(layout.Index.SetupDataOffset) + 12, 12},
  };
  for (const auto& region : kRegions) {
    for (std::size_t i = region.begin; i < region.begin + region.size; ++i) {
      std::vector<std::uint8_t> values = {0x00, 0xFF, static_cast<std::uint8_t>(original[i] + 1)};
      for (int bit = 0; bit < 8; ++bit)
        values.push_back(static_cast<std::uint8_t>(original[i] ^ (1u << bit)));
      for (const std::uint8_t value : values) {
        if (value == original[i]) continue;
        Bytes file = original;
        file[i] = value;
        Check(file,
              std::string(region.name) + ", byte " + std::to_string(i) + " set to " + std::to_string(value));
      }
    }
  }
  Report("one-byte changes");
}

TEST_F(VerdictSweep, NegativeAndOutOfRangeOffsets) {
  pack::InstallerLayout layout;
  const Bytes original = SmallInstaller(&layout);
  const auto size = static_cast<std::int32_t>(original.size());
  const std::int32_t kValues[] = {INT32_MIN,
                                  INT32_MIN + 1,
                                  -45,
                                  -44,
                                  -1,
                                  0,
                                  1,
                                  63,
                                  64,
                                  size - 45,
                                  size - 44,
                                  size - 1,
                                  size,
                                  size + 1,
                                  INT32_MAX - 44,
                                  INT32_MAX - 43,
                                  INT32_MAX};
  const struct {
    const char* name;
    std::function<void(Bytes&, std::int32_t)> set;
  } kFields[] = {
      {"IndexOffset", [](Bytes& f, std::int32_t v) { SetIndexOffset(f, v); }},
      {"TotalSize",
       [](Bytes& f, std::int32_t v) { EditIndex(f, [v](PayloadIndex& x) { x.TotalSize = v; }); }},
      {"ExeOffset",
       [](Bytes& f, std::int32_t v) { EditIndex(f, [v](PayloadIndex& x) { x.ExeOffset = v; }); }},
      {"ExeCompressedSize",
       [](Bytes& f, std::int32_t v) { EditIndex(f, [v](PayloadIndex& x) { x.ExeCompressedSize = v; }); }},
      {"ExeSize", [](Bytes& f, std::int32_t v) { EditIndex(f, [v](PayloadIndex& x) { x.ExeSize = v; }); }},
      {"MessagesOffset",
       [](Bytes& f, std::int32_t v) { EditIndex(f, [v](PayloadIndex& x) { x.MessagesOffset = v; }); }},
      {"SetupDataOffset",
       [](Bytes& f, std::int32_t v) { EditIndex(f, [v](PayloadIndex& x) { x.SetupDataOffset = v; }); }},
      {"DiskDataOffset",
       [](Bytes& f, std::int32_t v) { EditIndex(f, [v](PayloadIndex& x) { x.DiskDataOffset = v; }); }},
  };
  for (const auto& field : kFields) {
    for (const std::int32_t value : kValues) {
      Bytes file = original;
      field.set(file, value);
      Check(file, std::string(field.name) + " = " + std::to_string(value));
    }
  }
  Report("offsets and sizes");
}

// Files made to fail one check each, with the level it belongs to: the tool's verdict is the
// expected one, and the SDK agrees with it (Check).
TEST_F(VerdictSweep, EachLevelHasItsFaults) {
  pack::InstallerLayout layout;
  const Bytes original = SmallInstaller(&layout);
  const auto setupBlock = [&](Bytes& f, const Bytes& plain, pack::BlockKind kind) {
    ReplaceSetupDataBlock(f, pack::WriteChunkedBlock(plain, kind));
  };
  Bytes summary;
  {
    InstallerFixture fixture;
    pack::AppendCountedRecord(summary, fixture.parts.Summary.Texts, fixture.parts.Summary.Fixed);
  }
  const auto withTail = [&summary](const Bytes& tail) {
    Bytes plain = summary;
    plain.insert(plain.end(), tail.begin(), tail.end());
    return plain;
  };
  // An installer whose messages file has extra bytes behind its last text, counted of them by its
  // TotalSize.
  const auto withMessages = [](std::size_t extra, std::size_t counted) {
    InstallerFixture fixture;
    fixture.parts.SetupProgram = PatternBytes(300);
    Bytes& m = fixture.parts.MessagesFile = pack::WriteMessagesFile(fixture.messages);
    const auto total = static_cast<std::int32_t>(m.size() + counted);
    m.insert(m.end(), extra, 'x');
    StoreI32LE(m.data() + WEXO_MESSAGES_TOTAL_SIZE, total);
    StoreI32LE(m.data() + WEXO_MESSAGES_TOTAL_SIZE_NOT, ~total);
    return fixture.Build();
  };
  const struct {
    const char* name;
    std::function<void(Bytes&)> edit;
    int status;
  } kCases[] = {
      // The layout: the loader goes by the offsets alone, the reader by the parts' order.
      {"DiskDataOffset with its top bit set",
       [](Bytes& f) { EditIndex(f, [](PayloadIndex& i) { i.DiskDataOffset |= INT32_MIN; }); }, 4},
      {"TotalSize one short of the end of the index",
       [](Bytes& f) { EditIndex(f, [](PayloadIndex& i) { i.TotalSize -= 1; }); }, 4},
      {"a negative TotalSize",
       [](Bytes& f) { EditIndex(f, [](PayloadIndex& i) { i.TotalSize = INT32_MIN; }); }, 4},
      {"a setup program shorter than ExeSize with a matching checksum",
       [](Bytes& f) { EditIndex(f, [](PayloadIndex& i) { i.ExeSize += 1; }); }, 4},
      {"a stream that ends before ExeCompressedSize",
       [](Bytes& f) { EditIndex(f, [](PayloadIndex& i) { i.ExeCompressedSize += 1; }); }, 4},
      // The loader's own checks.
      {"TotalSize one above the file's size",
       [](Bytes& f) {
         EditIndex(f, [&f](PayloadIndex& i) { i.TotalSize = static_cast<std::int32_t>(f.size()) + 1; });
       },
       1},
      {"ExeAdler32", [](Bytes& f) { EditIndex(f, [](PayloadIndex& i) { i.ExeAdler32 ^= 1; }); }, 1},
      {"a summary record that runs past its block",
       [&](Bytes& f) { setupBlock(f, Bytes(summary.begin(), summary.end() - 60), pack::BlockKind::kStored); },
       1},
      // What only the setup program's reader checks.
      {"a deflated setup data block that yields less than its PlainSize",
       [&](Bytes& f) {
         const Bytes plain = withTail({'t', 'a', 'i', 'l'});
         const Bytes stream = pack::DeflateStream(plain);
         ReplaceSetupDataBlock(f, pack::WriteChunkedData(stream, static_cast<std::uint32_t>(stream.size()),
                                                         static_cast<std::uint32_t>(plain.size() + 1)));
       },
       4},
      {"a damaged chunk in the setup data tail",
       [&](Bytes& f) {
         setupBlock(f, withTail(PatternBytes(9000, 7)), pack::BlockKind::kStored);
         f[f.size() - kIndexSize - 3] ^= 1;
       },
       4},
      // The messages file's own sizes count the extra bytes, so the loader's reading holds.
      {"bytes after the last message", [&](Bytes& f) { f = withMessages(5, 5); }, 4},
      {"a messages block with plain bytes behind the messages file",
       [&](Bytes& f) { f = withMessages(1, 0); }, 4},
  };
  for (const auto& c : kCases) {
    Bytes file = original;
    c.edit(file);
    EXPECT_EQ(Check(file, c.name), c.status) << c.name;
  }
}

}  // namespace
}  // namespace wexo::test
