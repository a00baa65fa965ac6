// Tests of the chunked block reader and its writer: layout, reads in pieces, every damage the
// reader must find, cut files, and allocation failure.
#include "storage/block_reader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "pack/block_writer.h"
#include "platform/host/fault_injection.h"
#include "storage/crc32.h"
#include "storage/zlib_errors.h"
#include "storage_fixtures.h"
#include "support/expect_raises.h"
#include "support/temp_dir.h"

namespace wexo {
namespace {

using pack::BlockKind;
using pack::Bytes;
using test::ExpectRaises;
using test::kCorrupted;
using test::OpenedBlock;

// Tests blocks made of a 12-byte header and chunks of up to 4096 bytes, each behind its own 4-byte
// CRC. The tests write a block, often change or cut it, and read it from a temporary file through
// OpenedBlock. Damage must raise EZlibDataError, other zlib results EZlibInternalError and a
// failing file EInOutError. The reader fetches chunks ahead of need, so several tests also fix at
// which byte an error appears. ChunkCount rounds up: 0 bytes take no chunk, 4096 take one, 4097
// take two.
std::size_t ChunkCount(std::size_t d) { return (d + ChunkSize - 1) / ChunkSize; }

const char* KindName(BlockKind kind) { return kind == BlockKind::kStored ? "stored" : "deflated"; }

TEST(BlockFormat, TheHeaderCrcCoversBothSizeFieldsAsStoredAndNothingElse) {
  // The first value is the stored CRC, any number here: HeaderCrcOf must leave it out of its sum.
  const auto header = EncodeBlockHeader({0x11223344, 9849, 20000});
  const std::uint32_t sound = HeaderCrcOf(header);
  EXPECT_EQ(sound, Crc32Of(header.data() + 4, 8));
  for (std::size_t at = 0; at < kBlockHeaderSize; ++at) {
    auto changed = header;
    changed[at] ^= 0x01;
    // Bytes 0 to 3 hold the CRC itself and must not change the result; bytes 4 to 11 hold the two
    // sizes and each must.
    EXPECT_EQ(HeaderCrcOf(changed) != sound, at >= 4) << "byte " << at;
  }
}

TEST(BlockWriter, LayoutIsHeaderThenCrcGuardedChunks) {
  const struct {
    BlockKind kind;
    std::size_t plain;
  } kCases[] = {{BlockKind::kStored, 0},     {BlockKind::kStored, 4096}, {BlockKind::kStored, 4097},
                {BlockKind::kStored, 10000}, {BlockKind::kDeflated, 0},  {BlockKind::kDeflated, 10000}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(KindName(c.kind)) + " " + std::to_string(c.plain));
    const Bytes plain = test::Noise(c.plain);
    const Bytes block = pack::WriteChunkedBlock(plain, c.kind);
    const BlockHeader h = DecodeBlockHeader(std::span(block).first<kBlockHeaderSize>());
    EXPECT_EQ(h.HeaderCrc, HeaderCrcOf(std::span(block).first<kBlockHeaderSize>()));
    EXPECT_EQ(h.PlainSize, c.plain);
    // A stored block carries the plain bytes; a deflated one carries the zlib stream, made here a
    // second time to compare against.
    const Bytes data = c.kind == BlockKind::kStored ? plain : pack::DeflateStream(plain);
    // A stored block has the marker kStoredBlock in place of a packed size, so only PlainSize
    // tells how long its data is.
    EXPECT_EQ(h.PackedSize, c.kind == BlockKind::kStored ? kStoredBlock : data.size());
    // For 10000 stored bytes: 12 + 10000 + 3 * 4 = 10024. With no data the header stands alone. A
    // wrong size ends the test, since the walk below would run past the block.
    ASSERT_EQ(block.size(), kBlockHeaderSize + data.size() + kChunkCrcSize * ChunkCount(data.size()));
    std::size_t at = kBlockHeaderSize;
    for (std::size_t d = 0; d < data.size(); d += ChunkSize) {
      const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(ChunkSize, data.size() - d));
      EXPECT_EQ(LoadU32LE(block.data() + at), Crc32Of(data.data() + d, n));
      EXPECT_TRUE(std::equal(data.begin() + d, data.begin() + d + n, block.begin() + at + 4));
      // Steps over the CRC and the data. Only the last chunk may be shorter than 4096, 1808 bytes
      // for a size of 10000.
      at += kChunkCrcSize + n;
    }
  }
  // A 9849-byte zlib stream takes chunks of 4096, 4096 and 1657 bytes: 9873 bytes in all.
  EXPECT_EQ(pack::WriteChunkedData(test::Noise(9849), 9849, 1).size(), 9873u);
}

TEST(BlockReader, ReadsInAnyPiecesAndRefusesOneByteMore) {
  // One below, at and one above the chunk size, so that requests end before, on and behind a
  // chunk's edge; 65535 spans many chunks in one call.
  const std::size_t kPieces[] = {1, 7, 4095, 4096, 4097, 65535};
  for (const BlockKind kind : {BlockKind::kStored, BlockKind::kDeflated}) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{4097},
                                   std::size_t{10000}, std::size_t{70000}}) {
      const Bytes plain = test::Pattern(size);
      test::TempDir dir;
      const std::string path = dir.Write("block", pack::WriteChunkedBlock(plain, kind));
      for (const std::size_t piece : kPieces) {
        SCOPED_TRACE(std::string(KindName(kind)) + " of " + std::to_string(size) + " in pieces of " +
                     std::to_string(piece));
        // Opened anew for each piece size, because the round ends with a read that raises.
        OpenedBlock block(path);
        EXPECT_EQ(block.Read(size, piece), plain);
        std::uint8_t extra = 0;
        // Asking for more than the block holds counts as corrupted data, not as a short read, and
        // this holds for an empty block too.
        ExpectRaises<EZlibDataError>([&] { ReadFromBlock(block.Reader(), &extra, 1); }, kCorrupted);
      }
    }
  }
}

TEST(BlockReader, ReadsFollowTheBlockAndAgainFromItsStart) {
  // Nothing but the sizes marks a block's end: the next block begins right behind the last chunk.
  const Bytes first = test::Pattern(9000, 3), second = test::Noise(5000);
  Bytes file = pack::WriteChunkedBlock(first, BlockKind::kDeflated);
  // Taken before the second block is appended, so it is the first block's end and the second one's
  // start.
  const auto secondAt = static_cast<std::int64_t>(file.size());
  pack::AppendBytes(file, pack::WriteChunkedBlock(second, BlockKind::kStored));
  test::TempDir dir;
  const std::string path = dir.Write("blocks", file);
  {
    OpenedBlock block(path);
    EXPECT_EQ(block.Read(first.size(), 1000), first);
    // The reader has fetched the last chunk and not a byte more, which is what lets blocks stand
    // back to back.
    EXPECT_EQ(block.File().Position(), secondAt);
    // Closed before it is opened again, since an open deflated reader holds inflate's state.
    // OpenBlockReader starts at the file's current position, hence the seek in between.
    CloseBlockReader(block.Reader());
    block.File().Seek(0);
    OpenBlockReader(block.File(), block.Reader());
    EXPECT_EQ(block.Read(first.size()), first);
  }
  OpenedBlock block(path, secondAt);
  EXPECT_EQ(block.Read(second.size()), second);
}

TEST(BlockReader, CountZeroReadsNothing) {
  test::TempDir dir;
  OpenedBlock block(dir.Write("block", pack::WriteChunkedBlock(test::Pattern(100), BlockKind::kStored)));
  // Counted after the open, so the header's reads are left out.
  const std::int64_t reads = host::ReadCount();
  ReadFromBlock(block.Reader(), nullptr, 0);
  EXPECT_EQ(host::ReadCount(), reads);
  // Opening has consumed the header alone; the first chunk waits for the first real read.
  EXPECT_EQ(block.File().Position(), kBlockHeaderSize);
}

TEST(BlockReader, HeaderSizesThatDoNotDescribeTheData) {
  const Bytes plain = test::Pattern(3000);
  const Bytes stream = pack::DeflateStream(plain);
  test::TempDir dir;
  {
    // PlainSize of a deflated block is compared with nothing.
    OpenedBlock block(
        dir.Write("a", pack::WriteChunkedData(stream, static_cast<std::uint32_t>(stream.size()), 7)));
    // All 3000 bytes come out although the header says 7.
    EXPECT_EQ(block.Read(plain.size()), plain);
  }
  // No input at all: zlib reports that it ran out of input.
  OpenedBlock empty(dir.Write("b", pack::WriteChunkedData({}, 0, 3000)));
  // Code -5 is zlib's Z_BUF_ERROR. The header promises 3000 bytes, but with a packed size of 0
  // there is nothing to feed inflate, and that is not reported as corruption.
  ExpectRaises<EZlibInternalError>([&] { empty.Read(1); }, "zlib: Internal error. Code -5");
}

TEST(BlockReader, ZlibStreamsThatInflateRefuses) {
  const Bytes plain = test::Pattern(20000);
  const Bytes stream = pack::DeflateStream(plain);
  // Returns a copy with one byte replaced. Bytes 0 and 1 are the zlib header; byte 2 begins the
  // first deflate block, where setting the bits 0x06 gives block type 3, which the format
  // reserves.
  auto changed = [&](std::size_t at, std::uint8_t value) {
    Bytes s = stream;
    s[at] = value;
    return s;
  };
  const struct {
    const char* name;
    Bytes data;
    std::size_t readable;  // plain bytes that still come out before the error
    std::string text;
  } kCases[] = {
      {"bad zlib header", changed(0, static_cast<std::uint8_t>(stream[0] ^ 0x01)), 0, kCorrupted},
      {"invalid block type", changed(2, static_cast<std::uint8_t>(stream[2] | 0x06)), 0, kCorrupted},
      {"wrong Adler-32 trailer", changed(stream.size() - 1, static_cast<std::uint8_t>(stream.back() ^ 0x01)),
       4096, kCorrupted},
      {"stream cut short",
       Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(stream.size() / 2)), 4096,
       "zlib: Internal error. Code -5"},
      {"preset dictionary", test::DictionaryStream(plain), 0, "zlib: Internal error. Code 2"},
  };
  test::TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // The chunks are written around the changed stream, so their CRCs fit it. The damage passes
    // the reader's own checks and is left for inflate to find.
    OpenedBlock block(
        dir.Write("block", pack::WriteChunkedData(c.data, static_cast<std::uint32_t>(c.data.size()),
                                                  static_cast<std::uint32_t>(plain.size()))));
    // The trailer is checked, and the missing end noticed, only when a read reaches them.
    if (c.readable > 0) {
      // Proves that the early part still comes out right before the error, 4096 of the 20000
      // bytes.
      ASSERT_EQ(block.Read(c.readable), Bytes(plain.begin(), plain.begin() + 4096));
    }
    auto readRest = [&] { block.Read(plain.size() - c.readable); };
    // The expected text also decides the type: corrupted data is EZlibDataError, any other zlib
    // code EZlibInternalError. Code 2 is Z_NEED_DICT.
    if (c.text == kCorrupted) {
      ExpectRaises<EZlibDataError>(readRest, c.text);
    } else {
      ExpectRaises<EZlibInternalError>(readRest, c.text);
    }
  }
}

TEST(BlockReader, DamagedBytesAreFoundBeforeTheyAreUsed) {
  const struct {
    const char* name;
    BlockKind kind;
    // Counted from the block's start: the header takes 0 to 11, the first CRC 12 to 15, the first
    // data 16 to 4111. A full chunk takes 4 + 4096 = 4100 bytes, so the second CRC is at 4112 and
    // the third at 12 + 2 * 4100 = 8212.
    std::size_t offset;
    std::size_t readable;  // bytes that read before the damage is found; SIZE_MAX: the open fails
  } kDamage[] = {
      {"header crc", BlockKind::kStored, 0, SIZE_MAX},
      {"packed size", BlockKind::kStored, 4, SIZE_MAX},
      {"plain size", BlockKind::kStored, 11, SIZE_MAX},
      {"first chunk crc", BlockKind::kStored, 12, 0},
      {"first chunk data", BlockKind::kStored, 16 + 4095, 0},
      // The second chunk is read as soon as the first has moved on, before its bytes are asked for.
      {"second chunk crc", BlockKind::kStored, 16 + 4096, 1},
      {"second chunk data", BlockKind::kStored, 20 + 4096, 1},
      // ... and so the third as soon as the second has moved into OutBuf.
      {"third chunk data", BlockKind::kStored, 12 + 2 * 4100 + 4, 4096 + 1},
      {"deflated chunk data", BlockKind::kDeflated, 16 + 100, 0},
      {"deflated second chunk", BlockKind::kDeflated, 20 + 4096, 1},
  };
  // Noise hardly shrinks, so the deflated block also reaches a second chunk for the last row to
  // damage.
  const Bytes plain = test::Noise(10000);
  test::TempDir dir;
  for (const auto& d : kDamage) {
    SCOPED_TRACE(d.name);
    Bytes block = pack::WriteChunkedBlock(plain, d.kind);
    block[d.offset] ^= 0x01;
    const std::string path = dir.Write("block", block);
    // Header damage shows while opening, so there is no reader left to read from.
    if (d.readable == SIZE_MAX) {
      ExpectRaises<EZlibDataError>([&] { OpenedBlock opened(path); }, kCorrupted);
      continue;
    }
    OpenedBlock opened(path);
    // Read one byte at a time, as a larger request could run into the damage early. For the third
    // chunk, 4097 bytes must still come out right.
    EXPECT_EQ(opened.Read(d.readable, 1),
              Bytes(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(d.readable)));
    ExpectRaises<EZlibDataError>([&] { opened.Read(plain.size() - d.readable, 1); }, kCorrupted);
  }
}

TEST(BlockReader, DamageWhereNoReadReachesGoesUnseen) {
  const Bytes plain = test::Noise(10000);
  Bytes block = pack::WriteChunkedBlock(plain, BlockKind::kDeflated);
  block[block.size() - 1] ^= 0x01;  // in the last chunk, which holds the trailer
  test::TempDir dir;
  OpenedBlock opened(dir.Write("block", block));
  // 100 bytes need only the front of the block. The reader's fetching ahead does not extend to the
  // last chunk, so its wrong CRC is never computed.
  EXPECT_EQ(opened.Read(100), Bytes(plain.begin(), plain.begin() + 100));
}

TEST(BlockReader, FileCutAtEveryLengthIsDamagedData) {
  // Incompressible data gives the deflated block as many chunks as the stored one.
  const Bytes plain = test::Noise(5000);
  test::TempDir dir;
  for (const BlockKind kind : {BlockKind::kStored, BlockKind::kDeflated}) {
    const Bytes block = pack::WriteChunkedBlock(plain, kind);
    const std::string path = dir.Write("block", block);
    // Runs from one byte short of the block down to an empty file. It must go downwards: each
    // resize cuts the file further, while growing it again would bring zeros and not the lost
    // bytes.
    for (std::size_t length = block.size(); length-- > 0;) {
      SCOPED_TRACE(std::string(KindName(kind)) + " cut to " + std::to_string(length));
      std::filesystem::resize_file(path, length);
      const std::int64_t reads = host::ReadCount();
      // The open stands inside the call, because a file cut within the header already fails there
      // and a longer one only on reading.
      ExpectRaises<EZlibDataError>([&] { OpenedBlock(path).Read(plain.size()); }, kCorrupted);
      // Each size test comes before its read: nothing of the piece that does not fit is read.
      if (length < kBlockHeaderSize) {
        // With fewer than 12 bytes the open gives up before any read reaches the file.
        EXPECT_EQ(host::ReadCount(), reads);
      }
    }
  }
}

TEST(BlockReader, ReadFailureIsTheFilesOwnError) {
  test::TempDir dir;
  const std::string path =
      dir.Write("block", pack::WriteChunkedBlock(test::Pattern(5000), BlockKind::kStored));
  for (int read = 1; read <= 4; ++read) {  // header crc, header sizes, chunk crc, chunk data
    SCOPED_TRACE(read);
    // Makes the read of this number fail, counted from here. Ten bytes from the first chunk are
    // enough to get through all four reads.
    host::InjectReadFault(read, host::IoFault::kFail);
    // The failure must come through as the file's own exception and not be turned into corrupted
    // data.
    ExpectRaises<EInOutError>([&] { OpenedBlock(path).Read(10); }, "I/O error 30");
  }
  // Injected failures are shared state and would otherwise reach into the tests that follow.
  host::ResetFaults();
}

TEST(BlockReader, EveryRefusedAllocationEndsInOutOfMemoryAndReleasesAll) {
  const Bytes plain = test::Pattern(30000);
  test::TempDir dir;
  // Deflated, because it is inflate that allocates memory while such a block is read.
  const std::string path = dir.Write("block", pack::WriteChunkedBlock(plain, BlockKind::kDeflated));
  // inflate's state at the open and its window at the first read.
  EXPECT_GE(test::ExpectEveryRefusalReleases([&] { EXPECT_EQ(OpenedBlock(path).Read(plain.size()), plain); }),
            2);
}

}  // namespace
}  // namespace wexo
