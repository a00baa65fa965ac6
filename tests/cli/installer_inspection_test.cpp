// The tool's inspection called directly: for every fault it reports, a damaged installer built by
// our writers, and the offset and the text the report must give. The loader's faults stop the walk;
// those only the setup program would meet are kept while it goes on.
#include "cli/installer_inspection.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "cli/file_io.h"
#include "cli/wexo_fixture.h"
#include "pack/counted_record_writer.h"
#include "storage/crc32.h"
#include "support/pe_image_writer.h"

namespace wexo::test {
namespace {

using cli::DescribeOffset;

// The faults print checksums and complements as eight hex digits, so the expected texts need the
// same form: 0x1F becomes 0x0000001F. The ten characters and the NUL fit into the 16 bytes.
std::string Hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}
// Prints the two's complement bits of a negative value: -2 becomes 0xFFFFFFFE.
std::string Hex(std::int32_t value) { return Hex(static_cast<std::uint32_t>(value)); }
// 64 signed bits take file sizes as well as index fields, so a field damaged to -1 prints as -1.
std::string N(std::int64_t value) { return std::to_string(value); }
// For offsets known to be good: a negative one would turn into a huge index.
std::size_t At(std::int64_t offset) { return static_cast<std::size_t>(offset); }

// The messages file as the fixture writes it, and the same file after an edit of its bytes.
Bytes MessagesFile() { return pack::WriteMessagesFile(LoaderMessages()); }
// Makes the parts step of a case. The edited file is packed into its block by the build, so the
// block around it is sound and the fault found is the one inside the messages file. The edit is
// captured by value because the returned function outlives this call.
std::function<void(InstallerFixture&)> EditMessages(std::function<void(Bytes&)> edit) {
  return [edit](InstallerFixture& x) {
    // Set explicitly first, as the edit changes existing bytes in place.
    x.parts.MessagesFile = MessagesFile();
    edit(x.parts.MessagesFile);
  };
}
// Puts a block of the same length in place of the messages block.
void OverwriteMessagesBlock(Bytes& f, const Bytes& block) {
  // Nothing behind the block moves, so the offsets in the index stay right. A shorter block leaves
  // the rest of the old one standing behind it, which one of the cases below relies on; a longer
  // one would run into the setup data.
  std::copy(block.begin(), block.end(), f.begin() + IndexOf(f).MessagesOffset);
}
// Stored rather than deflated, so that a case decides exactly how many plain bytes the block
// holds.
Bytes StoredRecordBlock(const Bytes& plain) {
  return pack::WriteChunkedBlock(plain, pack::BlockKind::kStored);
}

// Also what Inspect returns for a walk without a fault: offset -1 and the text "no fault", which
// no case expects, so a missed fault fails with a readable message.
struct Expected {
  std::int64_t offset;
  std::string text;
};

// One way to damage an installer. The parts step changes what goes into the build, so the block
// checksums are made over the changed content and the reader gets as far as that content. The
// bytes step changes the finished file, which suits the marker, the index, the block headers and
// the checksums themselves; to reach content inside a block it must write a whole new block.
struct Case {
  const char* name;
  std::function<void(InstallerFixture&)> parts;  // before the build; may be empty
  std::function<void(Bytes&)> bytes;             // after it; may be empty
  // What the report must say, from the damaged file and the index of the sound one.
  std::function<Expected(const Bytes& f, const PayloadIndex& x, std::int32_t io)> expected;
  bool inflate = false;  // the walk inflates the setup program (verify and extract do)
};

// Builds the installer in the order parts, build, bytes, writes it to a temporary file and walks
// it. Passing out hands the damaged bytes back, which the caller needs to work out the checksums
// the report must quote.
Expected Inspect(const Case& c, Bytes* out = nullptr) {
  InstallerFixture fixture;
  if (c.parts) c.parts(fixture);
  pack::InstallerLayout layout;
  Bytes installer = fixture.Build(&layout);
  if (c.bytes) c.bytes(installer);
  // Copied after the damage, so the caller sees the same bytes the walk reads.
  if (out != nullptr) *out = installer;
  const TempDir dir;
  // Declared after dir, so the view is destroyed before the directory that holds its file.
  const cli::FileView file(dir.Write("setup.exe", installer));
  cli::InspectOptions options;
  const cli::Inspection walk = cli::InspectInstaller(file, options);
  if (!walk.FirstFault) return {-1, "no fault"};
  return {walk.FirstFault->Offset, walk.FirstFault->Text};
}

// The counterpart of the fault cases: the same walk over an undamaged installer must find no
// fault, hand the setup program to the sink unchanged and fill in each part checked here.
TEST(InstallerInspectionTest, ASoundInstallerHasNoFaultAndEveryPart) {
  InstallerFixture fixture;
  pack::InstallerLayout layout;
  const Bytes installer = fixture.Build(&layout);
  const TempDir dir;
  const cli::FileView file(dir.Write("setup.exe", installer));
  cli::InspectOptions options;
  Bytes program;
  // The program arrives in pieces, which are joined in order; program is captured by reference and
  // so must live as long as the options are used.
  options.Sink = [&program](std::span<const std::uint8_t> piece) { pack::AppendBytes(program, piece); };
  const cli::Inspection walk = cli::InspectInstaller(file, options);
  // The text behind the macro is evaluated on failure, which is when FirstFault holds a value, so
  // the empty optional is not dereferenced here.
  EXPECT_FALSE(walk.FirstFault.has_value()) << walk.FirstFault->Text;
  EXPECT_EQ(program, fixture.parts.SetupProgram);
  EXPECT_EQ(walk.SetupProgramSize, fixture.parts.SetupProgram.size());
  EXPECT_EQ(walk.MessagesFile, MessagesFile());
  EXPECT_EQ(walk.Summary->Texts, fixture.parts.Summary.Texts);
  EXPECT_EQ(walk.SummaryFixedStored, kSummaryFixedSize);
  EXPECT_EQ(walk.MessagesBlock->Offset, layout.Index.MessagesOffset);
  // The setup data starts with a 12-byte signature, eleven characters and 0x1A, and its block
  // follows. The messages block has no such prefix in the file; its signature is inside the packed
  // messages file.
  EXPECT_EQ(walk.SetupDataBlock->Offset, layout.Index.SetupDataOffset + 12);
  // Splits the inflated file into its texts, indexed by message number.
  const auto texts = cli::MessagesFileTexts(walk.MessagesFile);
  EXPECT_EQ(texts[MsgIdFilesDamaged], text::kFilesDamaged);
  EXPECT_EQ(texts[7], "Message 7");
}

TEST(InstallerInspectionTest, EachFaultIsReportedWithItsOffsetAndText) {
  const Case kCases[] = {
      // The marker and the index.
      {"file shorter than the marker",
       {},
       [](Bytes& f) { f.resize(50); },
       [](const Bytes&, const PayloadIndex&, std::int32_t) {
         return Expected{
             0, "the file is 50 bytes long, too short to hold the payload marker at offset 48 (0x30)"};
       }},
      {"nothing appended",
       {},
       [](Bytes& f) { f = TinyStub(); },
       [](const Bytes&, const PayloadIndex&, std::int32_t) {
         return Expected{48,
                         "there is no payload marker at offset 48 (0x30): the bytes are zero, as in a stub "
                         "with nothing appended"};
       }},
      {"marker tag",
       {},
       [](Bytes& f) { f[kMarkerOffset] ^= 1; },
       [](const Bytes&, const PayloadIndex&, std::int32_t) {
         return Expected{48, "there is no payload marker at offset 48 (0x30)"};
       }},
      {"marker complement",
       {},
       [](Bytes& f) { EditMarker(f, [](PayloadMarker& m) { m.IndexOffsetNot ^= 1; }); },
       [](const Bytes&, const PayloadIndex&, std::int32_t io) {
         return Expected{56, "the payload marker's IndexOffsetNot " + Hex(~io ^ 1) +
                                 " is not the complement of its IndexOffset " + Hex(io)};
       }},
      {"negative index offset",
       {},
       [](Bytes& f) { SetIndexOffset(f, -5); },
       [](const Bytes&, const PayloadIndex&, std::int32_t) {
         return Expected{52, "the payload marker's IndexOffset -5 is negative"};
       }},
      {"cut short",
       {},
       [](Bytes& f) { f.resize(f.size() - 100); },
       [](const Bytes& f, const PayloadIndex&, std::int32_t io) {
         return Expected{
             52, "the index at " + DescribeOffset(io) +
                     " lies behind the end of the file: it looks like an incomplete download (file is " +
                     N(f.size()) + " bytes, the installer declares " + N(io + 44) + ")"};
       }},
      {"index signature",
       {},
       [](Bytes& f) { f[f.size() - kIndexSize] ^= 1; },
       [](const Bytes&, const PayloadIndex&, std::int32_t io) {
         return Expected{io, "the payload marker points to " + DescribeOffset(io) +
                                 ", but no index signature stands there"};
       }},
      {"TotalSize past the end",
       {},
       [](Bytes& f) {
         EditIndex(f, [&f](PayloadIndex& x) { x.TotalSize = static_cast<std::int32_t>(f.size() + 1); });
       },
       [](const Bytes& f, const PayloadIndex&, std::int32_t io) {
         return Expected{io + 12, "it looks like an incomplete download (file is " + N(f.size()) +
                                      " bytes, the installer declares " + N(f.size() + 1) + ")"};
       }},
      {"negative ExeCompressedSize",
       {},
       [](Bytes& f) { EditIndex(f, [](PayloadIndex& x) { x.ExeCompressedSize = -1; }); },
       [](const Bytes&, const PayloadIndex&, std::int32_t io) {
         return Expected{io + 20, "the index's ExeCompressedSize -1 is negative"};
       }},
      {"negative ExeSize",
       {},
       [](Bytes& f) { EditIndex(f, [](PayloadIndex& x) { x.ExeSize = -1; }); },
       [](const Bytes&, const PayloadIndex&, std::int32_t io) {
         return Expected{io + 24, "the index's ExeSize -1 is negative"};
       }},
      // The messages block and the messages file.
      // The layout the index describes: each part ends where the next begins.
      {"TotalSize short of the end of the index",
       {},
       [](Bytes& f) { EditIndex(f, [](PayloadIndex& x) { x.TotalSize -= 1; }); },
       [](const Bytes&, const PayloadIndex&, std::int32_t io) {
         return Expected{io + 12, "the index's TotalSize " + N(io + 43) + " is not the end of the index (" +
                                      N(io + 44) + ")"};
       }},
      {"DiskDataOffset with its top bit set",
       {},
       [](Bytes& f) { EditIndex(f, [](PayloadIndex& x) { x.DiskDataOffset |= INT32_MIN; }); },
       [](const Bytes& f, const PayloadIndex&, std::int32_t io) {
         return Expected{io + 40, "the index's DiskDataOffset " + N(IndexOf(f).DiskDataOffset) +
                                      " lies inside the stub's DOS header"};
       }},
      {"negative ExeOffset",
       {},
       [](Bytes& f) { EditIndex(f, [](PayloadIndex& x) { x.ExeOffset = -1; }); },
       [](const Bytes&, const PayloadIndex&, std::int32_t io) {
         return Expected{io + 16, "the index's ExeOffset -1 is negative"};
       }},
      {"negative MessagesOffset",
       {},
       [](Bytes& f) { EditIndex(f, [](PayloadIndex& x) { x.MessagesOffset = -1; }); },
       [](const Bytes&, const PayloadIndex&, std::int32_t io) {
         return Expected{io + 32, "the index's MessagesOffset -1 is negative"};
       }},
      {"ExeCompressedSize too small",
       {},
       [](Bytes& f) { EditIndex(f, [](PayloadIndex& x) { x.ExeCompressedSize = 100; }); },
       [](const Bytes& f, const PayloadIndex&, std::int32_t) {
         const PayloadIndex x = IndexOf(f);
         return Expected{x.ExeOffset + 100,
                         "the setup program at " + DescribeOffset(x.ExeOffset) +
                             ": its zlib stream does not end within its ExeCompressedSize of 100 bytes"};
       }},
      // The layout alone, which only the setup program's reader holds the file to.
      {"a setup program that does not end where the messages block begins",
       {},
       [](Bytes& f) { EditIndex(f, [](PayloadIndex& x) { x.ExeCompressedSize += 5; }); },
       [](const Bytes& f, const PayloadIndex&, std::int32_t io) {
         const PayloadIndex x = IndexOf(f);
         return Expected{io + 20, "the setup program at " + DescribeOffset(x.ExeOffset) +
                                      " with the index's ExeCompressedSize " + N(x.ExeCompressedSize) +
                                      " does not end where the messages block begins (" +
                                      DescribeOffset(x.MessagesOffset) + ")"};
       }},
      {"a sound setup data block with a gap behind it",
       {},
       [](Bytes& f) {
         InstallerFixture fixture;
         Bytes plain;
         pack::AppendCountedRecord(plain, fixture.parts.Summary.Texts, fixture.parts.Summary.Fixed);
         Bytes block = StoredRecordBlock(plain);
         block.resize(block.size() + 7, 0);
         ReplaceSetupDataBlock(f, block);
       },
       [](const Bytes& f, const PayloadIndex& x, std::int32_t) {
         const std::int64_t block = x.SetupDataOffset + 12;
         const std::int64_t io = MarkerOf(f).IndexOffset;
         return Expected{block, "the setup data block at " + DescribeOffset(block) + " ends at " +
                                    DescribeOffset(io - 7) + ", not where the index begins (" +
                                    DescribeOffset(io) + ")"};
       }},
      {"negative SetupDataOffset",
       {},
       [](Bytes& f) { EditIndex(f, [](PayloadIndex& x) { x.SetupDataOffset = -1; }); },
       [](const Bytes&, const PayloadIndex&, std::int32_t io) {
         return Expected{io + 36, "the index's SetupDataOffset -1 is negative"};
       }},
      {"messages header CRC",
       {},
       [](Bytes& f) { f[At(IndexOf(f).MessagesOffset) + 5] ^= 1; },
       [](const Bytes& f, const PayloadIndex& x, std::int32_t) {
         const std::uint8_t* h = f.data() + x.MessagesOffset;
         return Expected{x.MessagesOffset, "the messages block at " + DescribeOffset(x.MessagesOffset) +
                                               ": its header CRC " + Hex(LoadU32LE(h)) +
                                               " does not match the header's bytes (" +
                                               Hex(Crc32Of(h + 4, 8)) + ")"};
       }},
      {"messages chunk CRC",
       {},
       [](Bytes& f) { f[At(IndexOf(f).MessagesOffset) + 12 + 4 + 20] ^= 1; },
       [](const Bytes& f, const PayloadIndex& x, std::int32_t) {
         const std::int64_t chunk = x.MessagesOffset + 12;
         const std::uint8_t* data = f.data() + chunk + 4;
         const auto n = static_cast<std::uint16_t>(x.SetupDataOffset - chunk - 4);
         return Expected{chunk, "the messages block at " + DescribeOffset(x.MessagesOffset) +
                                    ": chunk 1 of 1 at " + DescribeOffset(chunk) + ": its CRC " +
                                    Hex(LoadU32LE(data - 4)) + " does not match its data (" +
                                    Hex(Crc32Of(data, n)) + ")"};
       }},
      {"messages stream refused by inflate",
       {},
       [](Bytes& f) {
         Bytes stream = pack::DeflateStream(MessagesFile());
         stream[0] ^= 0x0F;
         OverwriteMessagesBlock(f, pack::WriteChunkedData(stream, static_cast<std::uint32_t>(stream.size()),
                                                          static_cast<std::uint32_t>(MessagesFile().size())));
       },
       [](const Bytes&, const PayloadIndex& x, std::int32_t) {
         const std::int64_t chunk = x.MessagesOffset + 12;
         return Expected{chunk, "the messages block at " + DescribeOffset(x.MessagesOffset) +
                                    ": its zlib stream is damaged in chunk 1 of 1 at " +
                                    DescribeOffset(chunk) + " (zlib: incorrect header check)"};
       }},
      {"messages block whose stream is cut short",
       {},
       [](Bytes& f) {
         Bytes stream = pack::DeflateStream(MessagesFile());
         stream.resize(20);
         OverwriteMessagesBlock(
             f, pack::WriteChunkedData(stream, 20, static_cast<std::uint32_t>(MessagesFile().size())));
       },
       [](const Bytes&, const PayloadIndex& x, std::int32_t) {
         return Expected{x.MessagesOffset + 12 + 4 + 20,
                         "the messages block at " + DescribeOffset(x.MessagesOffset) +
                             ": its data ends before its zlib stream does (the stream is cut short)"};
       }},
      {"messages signature",
       EditMessages([](Bytes& m) { m[11] ^= 1; }),
       {},
       [](const Bytes&, const PayloadIndex& x, std::int32_t) {
         return Expected{x.MessagesOffset, "the messages file in the block at " +
                                               DescribeOffset(x.MessagesOffset) +
                                               " does not start with its signature \"m1.2.0-----\" and 0x1A"};
       }},
      {"messages TotalSizeNot",
       EditMessages([](Bytes& m) { m[12 + 8] ^= 1; }),
       {},
       [](const Bytes&, const PayloadIndex& x, std::int32_t) {
         const auto total = static_cast<std::int32_t>(MessagesFile().size());
         return Expected{x.MessagesOffset, "the messages file in the block at " +
                                               DescribeOffset(x.MessagesOffset) + ": its TotalSizeNot " +
                                               Hex(~total ^ 1) + " is not the complement of its TotalSize " +
                                               Hex(total)};
       }},
      {"messages count",
       EditMessages([](Bytes& m) { StoreU32LE(m.data() + 12, 147); }),
       {},
       [](const Bytes&, const PayloadIndex& x, std::int32_t) {
         return Expected{x.MessagesOffset, "the messages file in the block at " +
                                               DescribeOffset(x.MessagesOffset) +
                                               " holds 147 messages, not 148"};
       }},
      {"messages file too large",
       [](InstallerFixture& x) { x.parts.MessagesFile = pack::WriteMessagesFile(x.messages, 70000); },
       {},
       [](const Bytes&, const PayloadIndex& x, std::int32_t) {
         return Expected{x.MessagesOffset, "the messages file in the block at " +
                                               DescribeOffset(x.MessagesOffset) + " is " +
                                               N(MessagesFile().size() + 70000) +
                                               " bytes long, more than the 65528 the loader takes"};
       }},
      {"negative TotalSize",
       EditMessages([](Bytes& m) {
         StoreI32LE(m.data() + 16, -1);
         StoreI32LE(m.data() + 20, 0);
       }),
       {},
       [](const Bytes&, const PayloadIndex& x, std::int32_t) {
         return Expected{x.MessagesOffset, "the messages file in the block at " +
                                               DescribeOffset(x.MessagesOffset) +
                                               ": its TotalSize -1 is negative"};
       }},
      {"TotalSize past the block's data",
       EditMessages([](Bytes& m) {
         const auto total = static_cast<std::int32_t>(m.size() + 8);
         StoreI32LE(m.data() + 16, total);
         StoreI32LE(m.data() + 20, ~total);
       }),
       {},
       [](const Bytes&, const PayloadIndex& x, std::int32_t) {
         return Expected{x.MessagesOffset, "the whole messages file needs " + N(MessagesFile().size() + 8) +
                                               " bytes, but the block at " +
                                               DescribeOffset(x.MessagesOffset) + " holds only " +
                                               N(MessagesFile().size())};
       }},
      {"gap past the end",
       EditMessages([](Bytes& m) { StoreU32LE(m.data() + 24, 0x10000); }),
       {},
       [](const Bytes&, const PayloadIndex& x, std::int32_t) {
         return Expected{x.MessagesOffset,
                         "the messages file in the block at " + DescribeOffset(x.MessagesOffset) +
                             " is too short for its entry sizes and its gap of 65536 bytes"};
       }},
      {"entry past the end",
       EditMessages([](Bytes& m) { StoreU16LE(m.data() + 36 + 2 * 147, 400); }),
       {},
       [](const Bytes&, const PayloadIndex& x, std::int32_t) {
         return Expected{x.MessagesOffset, "the messages file in the block at " +
                                               DescribeOffset(x.MessagesOffset) +
                                               ": message 147 runs past the end of the file's " +
                                               N(MessagesFile().size()) + " bytes"};
       }},
      {"entry without its NUL",
       EditMessages([](Bytes& m) { std::fill_n(m.begin() + 332, 12, 'x'); }),
       {},
       [](const Bytes&, const PayloadIndex& x, std::int32_t) {
         return Expected{x.MessagesOffset, "the messages file in the block at " +
                                               DescribeOffset(x.MessagesOffset) +
                                               ": message 0 has no NUL inside its entry of 12 bytes"};
       }},
      // What only the setup program would meet in the messages: the walk goes on past it.
      {"entries shorter than TotalSize",
       EditMessages([](Bytes& m) {
         m.resize(m.size() + 4, 0);
         const auto total = static_cast<std::int32_t>(m.size());
         StoreI32LE(m.data() + 16, total);
         StoreI32LE(m.data() + 20, ~total);
       }),
       {},
       [](const Bytes&, const PayloadIndex& x, std::int32_t) {
         return Expected{x.MessagesOffset, "the messages file in the block at " +
                                               DescribeOffset(x.MessagesOffset) + ": its TotalSize " +
                                               N(MessagesFile().size() + 4) + " differs from the " +
                                               N(MessagesFile().size()) + " bytes its entries take"};
       }},
      {"damage behind the messages file",
       [](InstallerFixture& x) {
         x.parts.MessagesFile = MessagesFile();
         x.parts.MessagesFile.resize(6000, 0);  // a second chunk the loader never reads
         x.parts.MessagesBlock = pack::BlockKind::kStored;
       },
       [](Bytes& f) { f[At(IndexOf(f).MessagesOffset) + 12 + 4 + 4096 + 4 + 10] ^= 1; },
       [](const Bytes& f, const PayloadIndex& x, std::int32_t) {
         const std::int64_t chunk = x.MessagesOffset + 12 + 4 + 4096;
         const std::uint8_t* data = f.data() + chunk + 4;
         return Expected{chunk, "the messages block at " + DescribeOffset(x.MessagesOffset) +
                                    ": chunk 2 of 2 at " + DescribeOffset(chunk) + ": its CRC " +
                                    Hex(LoadU32LE(data - 4)) + " does not match its data (" +
                                    Hex(Crc32Of(data, 6000 - 4096)) + ")"};
       }},
      {"messages PlainSize",
       {},
       [](Bytes& f) {
         const Bytes stream = pack::DeflateStream(MessagesFile());
         OverwriteMessagesBlock(
             f, pack::WriteChunkedData(stream, static_cast<std::uint32_t>(stream.size()),
                                       static_cast<std::uint32_t>(MessagesFile().size() + 1)));
       },
       [](const Bytes&, const PayloadIndex& x, std::int32_t) {
         return Expected{x.MessagesOffset + 8,
                         "the messages block at " + DescribeOffset(x.MessagesOffset) +
                             ": its header records PlainSize " + N(MessagesFile().size() + 1) +
                             ", but its data inflates to " + N(MessagesFile().size()) + " bytes"};
       }},
      // The setup data and the summary record.
      {"setup data signature",
       {},
       [](Bytes& f) { f[At(IndexOf(f).SetupDataOffset) + 11] ^= 1; },
       [](const Bytes&, const PayloadIndex& x, std::int32_t) {
         return Expected{x.SetupDataOffset,
                         "the setup data at " + DescribeOffset(x.SetupDataOffset) +
                             " does not start with its signature \"w1.2.10--16\" and 0x1A"};
       }},
      {"setup data header CRC",
       {},
       [](Bytes& f) { f[At(IndexOf(f).SetupDataOffset) + 12 + 5] ^= 1; },
       [](const Bytes& f, const PayloadIndex& x, std::int32_t) {
         const std::int64_t block = x.SetupDataOffset + 12;
         const std::uint8_t* h = f.data() + block;
         return Expected{block, "the setup data block at " + DescribeOffset(block) + ": its header CRC " +
                                    Hex(LoadU32LE(h)) + " does not match the header's bytes (" +
                                    Hex(Crc32Of(h + 4, 8)) + ")"};
       }},
      {"no room for the byte count",
       {},
       [](Bytes& f) { ReplaceSetupDataBlock(f, StoredRecordBlock(Bytes(2, 0))); },
       [](const Bytes&, const PayloadIndex& x, std::int32_t) {
         const std::int64_t block = x.SetupDataOffset + 12;
         return Expected{block, "the summary record's byte count needs 4 bytes, but the block at " +
                                    DescribeOffset(block) + " holds only 2"};
       }},
      {"byte count past 65535",
       {},
       [](Bytes& f) {
         Bytes plain;
         pack::AppendU32(plain, 70000);
         ReplaceSetupDataBlock(f, StoredRecordBlock(plain));
       },
       [](const Bytes&, const PayloadIndex& x, std::int32_t) {
         const std::int64_t block = x.SetupDataOffset + 12;
         return Expected{block, "the summary record in the block at " + DescribeOffset(block) +
                                    " declares 70000 bytes, more than 65535"};
       }},
      {"record shorter than its byte count",
       {},
       [](Bytes& f) {
         Bytes plain;
         pack::AppendU32(plain, 100);
         plain.resize(14, 0);
         ReplaceSetupDataBlock(f, StoredRecordBlock(plain));
       },
       [](const Bytes&, const PayloadIndex& x, std::int32_t) {
         const std::int64_t block = x.SetupDataOffset + 12;
         return Expected{block, "the summary record needs 104 bytes, but the block at " +
                                    DescribeOffset(block) + " holds only 14"};
       }},
      {"text past the record",
       {},
       [](Bytes& f) {
         Bytes plain;
         pack::AppendU32(plain, 8);
         pack::AppendU32(plain, 100);
         plain.resize(12, 0);
         ReplaceSetupDataBlock(f, StoredRecordBlock(plain));
       },
       [](const Bytes&, const PayloadIndex& x, std::int32_t) {
         const std::int64_t block = x.SetupDataOffset + 12;
         return Expected{block, "the summary record in the block at " + DescribeOffset(block) +
                                    ": its text 0 runs past the record's 8 bytes"};
       }},
      {"too many fixed bytes",
       {},
       [](Bytes& f) {
         Bytes plain;
         pack::AppendCountedRecord(plain, std::vector<std::string>(kSummaryTextCount),
                                   Bytes(kSummaryFixedSize + 7, 0));
         ReplaceSetupDataBlock(f, StoredRecordBlock(plain));
       },
       [](const Bytes&, const PayloadIndex& x, std::int32_t) {
         const std::int64_t block = x.SetupDataOffset + 12;
         return Expected{block, "the summary record in the block at " + DescribeOffset(block) +
                                    " holds 60 fixed bytes, more than 53"};
       }},
      {"setup data tail damaged",
       [](InstallerFixture& x) {
         x.parts.SetupDataTail = PatternBytes(20000, 9);
         x.parts.SetupDataBlock = pack::BlockKind::kStored;
       },
       [](Bytes& f) { f[f.size() - kIndexSize - 3] ^= 1; },
       [](const Bytes& f, const PayloadIndex& x, std::int32_t io) {
         const std::int64_t block = x.SetupDataOffset + 12;
         const std::int64_t chunk = block + 12 + 4 * (4 + 4096);
         const std::uint8_t* data = f.data() + chunk + 4;
         return Expected{chunk, "the setup data block at " + DescribeOffset(block) + ": chunk 5 of 5 at " +
                                    DescribeOffset(chunk) + ": its CRC " + Hex(LoadU32LE(data - 4)) +
                                    " does not match its data (" +
                                    Hex(Crc32Of(data, static_cast<std::uint16_t>(io - chunk - 4))) + ")"};
       }},
      // The setup program, which the walk inflates for verify and extract.
      {"a stream that needs a dictionary",
       {},
       [](Bytes& f) {
         f[At(IndexOf(f).ExeOffset)] = 0x78;
         f[At(IndexOf(f).ExeOffset) + 1] = 0xBB;
       },
       [](const Bytes&, const PayloadIndex& x, std::int32_t) {
         return Expected{x.ExeOffset + 6, "the setup program at " + DescribeOffset(x.ExeOffset) +
                                              ": its zlib stream is damaged near " +
                                              DescribeOffset(x.ExeOffset + 6) + " (zlib: invalid data)"};
       },
       true},
      {"ExeSize too small",
       {},
       [](Bytes& f) { EditIndex(f, [](PayloadIndex& x) { x.ExeSize -= 1; }); },
       [](const Bytes&, const PayloadIndex& x, std::int32_t io) {
         return Expected{io + 24, "the setup program at " + DescribeOffset(x.ExeOffset) +
                                      " inflates to more than the 69999 bytes of the index's ExeSize"};
       },
       true},
      {"ExeAdler32",
       {},
       [](Bytes& f) { EditIndex(f, [](PayloadIndex& x) { x.ExeAdler32 ^= 1; }); },
       [](const Bytes&, const PayloadIndex& x, std::int32_t io) {
         return Expected{io + 28, "the setup program at " + DescribeOffset(x.ExeOffset) +
                                      " inflates to 70000 bytes with Adler-32 " + Hex(x.ExeAdler32) +
                                      ", but the index declares " + Hex(x.ExeAdler32 ^ 1)};
       },
       true},
      {"ExeSize too large",
       {},
       [](Bytes& f) { EditIndex(f, [](PayloadIndex& x) { x.ExeSize += 1; }); },
       [](const Bytes&, const PayloadIndex& x, std::int32_t io) {
         return Expected{io + 24, "the setup program at " + DescribeOffset(x.ExeOffset) +
                                      " inflates to 70000 bytes, but the index's ExeSize is 70001"};
       },
       true},
      // The certificate table of a file signed after packing.
      {"certificate table over the index",
       [](InstallerFixture& x) { x.parts.Stub = WriteMinimalPe32Image(); },
       [](Bytes& f) {
         SetCertificateTable(f, static_cast<std::uint32_t>(f.size() - kIndexSize), kIndexSize);
       },
       [](const Bytes& f, const PayloadIndex&, std::int32_t io) {
         return Expected{io, "the payload index at " + DescribeOffset(io) +
                                 " lies inside or behind the certificate table at " +
                                 DescribeOffset(f.size() - 44) +
                                 ": sign the installer after packing it, never the stub or a part before"};
       }},
      {"certificate table past the end", [](InstallerFixture& x) { x.parts.Stub = WriteMinimalPe32Image(); },
       [](Bytes& f) { SetCertificateTable(f, static_cast<std::uint32_t>(f.size()), 100); },
       [](const Bytes& f, const PayloadIndex&, std::int32_t) {
         return Expected{static_cast<std::int64_t>(f.size()),
                         "the certificate table at " + DescribeOffset(f.size()) +
                             " (100 bytes) runs past the end of the file (" + N(f.size()) + " bytes)"};
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes damaged;
    const Expected got = Inspect(c, &damaged);
    InstallerFixture sound;
    if (c.parts) c.parts(sound);
    pack::InstallerLayout layout;
    const Bytes original = sound.Build(&layout);
    const Expected want = c.expected(damaged, layout.Index, layout.IndexOffset);
    EXPECT_EQ(got.text, want.text);
    EXPECT_EQ(got.offset, want.offset);
  }
}

}  // namespace
}  // namespace wexo::test
