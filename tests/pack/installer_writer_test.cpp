// Tests of the installer writer: the layout it records, read back with the loader's own readers,
// and the parts it refuses.
#include "pack/installer_writer.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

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
    EXPECT_TRUE(std::equal(fixture.parts.DiskData.begin(), fixture.parts.DiskData.end(),
                           file.begin() + x.DiskDataOffset));
    EXPECT_EQ(static_cast<std::size_t>(x.ExeOffset), stub.size() + fixture.parts.DiskData.size());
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
      {"stub that ends with its marker bytes",
       [](pack::InstallerParts& p) { p.Stub.resize(kMarkerOffset + kMarkerSize); }, false},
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

}  // namespace
}  // namespace wexo
