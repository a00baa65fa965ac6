// Tests of the installer writer: the layout it records, read back with the loader's own readers,
// and the parts it refuses.
#include "pack/installer_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "messages/message_table.h"
#include "messages/messages_file.h"
#include "platform/byte_file.h"
#include "platform/heap.h"
#include "storage/block_reader.h"
#include "storage/counted_record.h"
#include "storage/stream_inflater.h"
#include "support/installer_fixture.h"

namespace wexo {
namespace {

using pack::BlockKind;
using test::Bytes;

TEST(InstallerWriterTest, LayoutReadsBackWithTheLoadersReaders) {
  const struct {
    BlockKind messages;
    BlockKind setupData;
  } kCases[] = {{BlockKind::kDeflated, BlockKind::kDeflated}, {BlockKind::kStored, BlockKind::kStored}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(static_cast<int>(c.messages));
    test::InstallerFixture fixture;
    fixture.parts.MessagesBlock = c.messages;
    fixture.parts.SetupDataBlock = c.setupData;
    fixture.parts.SetupDataTail = test::PatternBytes(5000, 9);
    fixture.parts.Summary.SetSkipPrompt(true);
    pack::InstallerLayout layout;
    const Bytes file = fixture.Build(&layout);
    const PayloadIndex& x = layout.Index;

    // The stub stays as it was, but for the marker, which points at the index at the very end.
    const Bytes& stub = fixture.parts.Stub;
    EXPECT_TRUE(std::equal(stub.begin(), stub.begin() + kMarkerOffset, file.begin()));
    EXPECT_TRUE(std::equal(stub.begin() + kMarkerOffset + kMarkerSize, stub.end(),
                           file.begin() + kMarkerOffset + kMarkerSize));
    const PayloadMarker marker = test::MarkerOf(file);
    EXPECT_EQ(marker.Tag, kMarkerTag);
    EXPECT_EQ(marker.IndexOffsetNot, ~marker.IndexOffset);
    EXPECT_EQ(marker.IndexOffset, layout.IndexOffset);
    EXPECT_EQ(static_cast<std::size_t>(marker.IndexOffset) + kIndexSize, file.size());
    const PayloadIndex stored = test::IndexOf(file);
    EXPECT_EQ(EncodeIndex(stored), EncodeIndex(x));
    EXPECT_EQ(stored.Signature, kIndexSignature);
    EXPECT_EQ(static_cast<std::size_t>(x.TotalSize), file.size());

    // The parts in their order, each directly behind the one before.
    EXPECT_EQ(static_cast<std::size_t>(x.DiskDataOffset), stub.size());
    EXPECT_TRUE(std::equal(fixture.parts.InstallationData.begin(), fixture.parts.InstallationData.end(),
                           file.begin() + x.DiskDataOffset));
    EXPECT_EQ(static_cast<std::size_t>(x.ExeOffset), stub.size() + fixture.parts.InstallationData.size());
    EXPECT_EQ(x.MessagesOffset, x.ExeOffset + x.ExeCompressedSize);
    EXPECT_LT(x.MessagesOffset, x.SetupDataOffset);
    EXPECT_LT(x.SetupDataOffset, marker.IndexOffset);
    EXPECT_TRUE(
        std::equal(kSetupDataSignature.begin(), kSetupDataSignature.end(), file.begin() + x.SetupDataOffset));

    // The setup program inflates to itself and carries its checksum.
    const Bytes& program = fixture.parts.SetupProgram;
    EXPECT_EQ(static_cast<std::size_t>(x.ExeSize), program.size());
    EXPECT_EQ(static_cast<std::uint32_t>(x.ExeAdler32),
              adler32(1, program.data(), static_cast<uInt>(program.size())));
    Bytes inflated(program.size());
    std::uint32_t adler = 0;
    EXPECT_TRUE(InflateSection(InflateSource::Memory(file.data() + x.ExeOffset, x.ExeCompressedSize),
                               InflateSink::Memory(inflated.data(), x.ExeSize), adler));
    EXPECT_EQ(inflated, program);

    test::TempDir dir;
    const std::string path = dir.Write("setup.exe", file);
    LoadMessageTable(ShortText(path), x.MessagesOffset);
    EXPECT_STREQ(MessageText(MsgIdPromptText), test::text::kPromptText);
    FreeMessageTable();

    // The summary record, then the further setup data, in one block behind the signature.
    ByteFile own;
    own.Open(ShortText(path));
    own.Seek(x.SetupDataOffset + static_cast<std::int32_t>(kSetupDataSignature.size()));
    const HeapPtr<ChunkedBlockReader> reader = HeapNew<ChunkedBlockReader>();
    OpenBlockReader(own, *reader);
    std::array<CountedText, kSummaryTextCount> texts{};
    std::array<std::uint8_t, kSummaryFixedSize> fixed{};
    ReadCountedRecord(*reader, texts.data(), kSummaryTextCount, fixed);
    Bytes tail(fixture.parts.SetupDataTail.size());
    ReadFromBlock(*reader, tail.data(), static_cast<std::uint16_t>(tail.size()));
    CloseBlockReader(*reader);
    own.Close();
    for (std::size_t i = 0; i < texts.size(); ++i) {
      EXPECT_EQ(std::string(texts[i]), fixture.parts.Summary.Texts[i]);
      FreeCountedText(texts[i]);
    }
    EXPECT_EQ(fixed, fixture.parts.Summary.Fixed);
    EXPECT_EQ(fixed[kSkipPromptByte] & kSkipPromptBit, kSkipPromptBit);
    EXPECT_EQ(tail, fixture.parts.SetupDataTail);
  }
}

TEST(InstallerWriterTest, RefusesPartsThatMakeNoInstaller) {
  // The summary's texts and fixed bytes together, behind its own count: seven length fields and
  // the 53 fixed bytes leave this much for the title when the other texts are empty.
  constexpr std::size_t kLongestTitle = 0xFFFF - 7 * 4 - kSummaryFixedSize;
  const struct {
    const char* name;
    std::function<void(pack::InstallerParts&)> edit;
    bool refused;
  } kCases[] = {
      {"stub without MZ", [](pack::InstallerParts& p) { p.Stub[0] = 'N'; }, true},
      {"stub shorter than its marker bytes",
       [](pack::InstallerParts& p) { p.Stub.resize(kMarkerOffset + kMarkerSize - 1); }, true},
      // The same check as the tool's: a whole DOS header, with the new-header offset behind the marker.
      {"stub that ends with its marker bytes",
       [](pack::InstallerParts& p) { p.Stub.resize(kMarkerOffset + kMarkerSize); }, true},
      {"stub of one DOS header", [](pack::InstallerParts& p) { p.Stub.resize(0x40); }, false},
      {"stub with byte 0x30 in use", [](pack::InstallerParts& p) { p.Stub[0x30] = 1; }, true},
      {"stub with byte 0x3B in use", [](pack::InstallerParts& p) { p.Stub[0x3B] = 1; }, true},
      {"stub with byte 0x3C in use", [](pack::InstallerParts& p) { p.Stub[0x3C] = 0xFF; }, false},
      {"summary record of 65535 bytes",
       [](pack::InstallerParts& p) {
         p.Summary.Texts = {};
         p.Summary.Texts[0].assign(kLongestTitle, 't');
       },
       false},
      {"summary record of 65536 bytes",
       [](pack::InstallerParts& p) {
         p.Summary.Texts = {};
         p.Summary.Texts[0].assign(kLongestTitle + 1, 't');
       },
       true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    test::InstallerFixture fixture;
    c.edit(fixture.parts);
    if (c.refused) {
      EXPECT_THROW(fixture.Build(), pack::PackError);
    } else {
      EXPECT_NO_THROW(fixture.Build());
    }
  }
}

// Hands out its bytes in pieces of the given sizes in turn, as a file read in odd amounts would.
class PiecewiseSource final : public pack::ByteSource {
 public:
  PiecewiseSource(const Bytes& bytes, std::vector<std::size_t> pieces)
      : bytes_(bytes), pieces_(std::move(pieces)) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  std::size_t Read(std::span<std::uint8_t> buffer) override {
    const std::size_t want =
        std::min({buffer.size(), pieces_[turn_++ % pieces_.size()], bytes_.size() - at_});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), want, buffer.begin());
    at_ += want;
    return want;
  }

 private:
  const Bytes& bytes_;
  std::vector<std::size_t> pieces_;
  std::size_t turn_ = 0, at_ = 0;
};

// Text-like bytes that compress, then bytes that do not, so that both kinds of deflate block occur.
Bytes MixedBytes(std::size_t size) {
  Bytes bytes = test::PatternBytes(size * 7 / 10, 4);
  std::uint32_t seed = 7;
  while (bytes.size() < size) {
    seed = seed * 1664525u + 1013904223u;
    bytes.push_back(static_cast<std::uint8_t>(seed >> 24));
  }
  return bytes;
}

Bytes CompressedByZlib(const Bytes& plain) {
  uLongf size = compressBound(static_cast<uLong>(plain.size()));
  Bytes packed(size);
  EXPECT_EQ(
      compress2(packed.data(), &size, plain.data(), static_cast<uLong>(plain.size()), Z_BEST_COMPRESSION),
      Z_OK);
  packed.resize(size);
  return packed;
}

TEST(InstallerWriterTest, TheSetupProgramsStreamIsTheSameForAnyThreadCountAndReadsBackInTheLoader) {
  constexpr std::size_t kPiece = 1u << 20;  // the writer's deflate piece
  const struct {
    const char* name;
    std::size_t size;
  } kPrograms[] = {{"empty", 0},
                   {"one byte", 1},
                   {"one whole piece", kPiece},
                   {"a piece and a byte", kPiece + 1},
                   {"several pieces", 3 * kPiece + 4321}};
  const std::vector<std::size_t> kReads[] = {{1u << 20}, {4095, 1, 70000}};
  for (const auto& c : kPrograms) {
    SCOPED_TRACE(c.name);
    const Bytes program = MixedBytes(c.size);
    test::InstallerFixture fixture;
    fixture.parts.SetupProgram = program;
    fixture.parts.MessagesFile = pack::WriteMessagesFile(fixture.messages);
    pack::InstallerLayout layout;
    const Bytes whole = fixture.Build(&layout);
    const Bytes stream(whole.begin() + layout.Index.ExeOffset,
                       whole.begin() + layout.Index.ExeOffset + layout.Index.ExeCompressedSize);
    // Up to one piece, the very bytes of one deflate call, as the installers of before.
    if (c.size <= kPiece) {
      EXPECT_TRUE(stream == CompressedByZlib(program));
    }

    for (const unsigned threads : {1u, 2u, 3u, 8u}) {
      for (const auto& reads : kReads) {
        SCOPED_TRACE(std::to_string(threads) + " threads, reads of " + std::to_string(reads.front()));
        PiecewiseSource source(program, reads);
        pack::BytesSink sink;
        const pack::DeflateSummary summary = pack::DeflateInto(source, sink, threads);
        EXPECT_TRUE(sink.Written() == stream);
        EXPECT_EQ(summary.PlainSize, program.size());
        EXPECT_EQ(summary.PackedSize, stream.size());
      }
    }
    // One zlib stream, with the checksum of the whole, as the loader's own inflater reads it.
    EXPECT_EQ(static_cast<std::uint32_t>(layout.Index.ExeAdler32),
              adler32(1, program.data(), static_cast<uInt>(program.size())));
    Bytes inflated(program.size() + 1);
    uLongf inflatedSize = inflated.size();
    EXPECT_EQ(uncompress(inflated.data(), &inflatedSize, stream.data(), static_cast<uLong>(stream.size())),
              Z_OK);
    inflated.resize(inflatedSize);
    EXPECT_TRUE(inflated == program);
    std::uint32_t adler = 0;
    EXPECT_TRUE(InflateSection(
        InflateSource::Memory(stream.data(), static_cast<std::int32_t>(stream.size())),
        InflateSink::Memory(inflated.data(), static_cast<std::int32_t>(program.size())), adler));
    EXPECT_EQ(adler, static_cast<std::uint32_t>(layout.Index.ExeAdler32));
    EXPECT_TRUE(inflated == program);
  }
}

// As many bytes as it claims, without making them: a part of any size at no cost.
class HugeSource final : public pack::ByteSource {
 public:
  explicit HugeSource(std::uint64_t size) : size_(size), left_(size) {}
  std::uint64_t Size() const override { return size_; }
  std::size_t Read(std::span<std::uint8_t> buffer) override {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, buffer.size()));
    left_ -= n;
    return n;
  }

 private:
  std::uint64_t size_, left_;
};

class DiscardingSink final : public pack::ByteSink {
 public:
  void Write(std::span<const std::uint8_t> bytes) override { written += bytes.size(); }
  void Patch(std::uint64_t, std::span<const std::uint8_t>) override {}
  std::uint64_t written = 0;
};

TEST(InstallerWriterTest, RefusesInstallationDataThatTakesTheInstallerPastTheLoadersOffsets) {
  test::InstallerFixture fixture;
  fixture.parts.MessagesFile = pack::WriteMessagesFile(fixture.messages);
  const std::uint64_t kMax = 0x7FFFFFFF;
  const std::uint64_t room = kMax - fixture.parts.Stub.size();
  pack::SpanSource program(fixture.parts.SetupProgram);
  HugeSource installationData(room + 1);
  DiscardingSink sink;
  EXPECT_THROW(pack::WriteInstaller(fixture.parts, program, installationData, sink), pack::PackError);
  EXPECT_LE(sink.written, kMax);
}

}  // namespace
}  // namespace wexo
