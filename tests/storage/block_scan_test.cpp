// Tests of the block scan: it hands out the same plain bytes as the reader, and for every damage
// the reader refuses it names the fault and where it lies.
#include "storage/block_scan.h"

#include <gtest/gtest.h>

#include <functional>

#include "pack/block_writer.h"
#include "storage/block_reader.h"
#include "storage/zlib_errors.h"
#include "storage_fixtures.h"
#include "support/temp_dir.h"

namespace wexo {
namespace {

using pack::BlockKind;
using pack::Bytes;

// Runs the scan over a block held in memory. The default limit of 1 MiB lies far above the 10000
// plain bytes used here, so it cuts nothing off unless a test passes a smaller one.
BlockScan Scan(const Bytes& file, std::size_t plainLimit = 1u << 20) {
  const ReadAtProc read = [&file](std::int64_t at, std::uint8_t* into, std::size_t count) {
    // A read that crosses the end comes back short instead of failing; at must not lie past the
    // end, or the unsigned difference would wrap.
    const std::size_t n = std::min(count, file.size() - static_cast<std::size_t>(at));
    std::copy_n(file.begin() + at, n, into);
    return n;
  };
  return ScanChunkedBlock(read, static_cast<std::int64_t>(file.size()), 0, plainLimit);
}

// Whether the reader, asked for the whole plain data, refuses the block (a stream cut short ends in
// zlib's internal error, the rest in the damaged-data error).
bool ReaderRefuses(const Bytes& file, std::size_t plainSize) {
  // Declared outside the try block, so the reader has closed its file before the directory goes.
  const test::TempDir dir;
  try {
    // Opening belongs inside the try as well, since a damaged header is already refused here.
    test::OpenedBlock block(dir.Write("block", file));
    block.Read(plainSize);
  } catch (const EZlibError&) {
    return true;
  }
  return false;
}

TEST(BlockScan, SoundBlocksGiveTheirPlainBytesAndLayout) {
  const Bytes plain = test::Noise(10000);
  for (const BlockKind kind : {BlockKind::kStored, BlockKind::kDeflated}) {
    const Bytes block = pack::WriteChunkedBlock(plain, kind);
    const BlockScan scan = Scan(block);
    EXPECT_TRUE(scan.HeaderSound);
    EXPECT_FALSE(scan.Fault.has_value());
    EXPECT_TRUE(scan.StreamEnded);
    EXPECT_EQ(scan.Deflated, kind == BlockKind::kDeflated);
    EXPECT_EQ(scan.End, static_cast<std::int64_t>(block.size()));
    EXPECT_EQ(scan.Plain, plain);
  }
  // The limit keeps the scan from holding more than its caller can use.
  EXPECT_EQ(Scan(pack::WriteChunkedBlock(plain, BlockKind::kStored), 5000).Plain.size(), 5000u);
}

TEST(BlockScan, EachDamageIsNamedWhereItLiesAndTheReaderRefusesItToo) {
  const Bytes plain = test::Noise(10000);
  const Bytes deflated = pack::DeflateStream(plain);
  // Where chunk 2 begins, at its CRC: behind the block header and a full chunk 1 with its own CRC.
  // Chunks count from 1.
  constexpr std::int64_t kChunk2 = kBlockHeaderSize + kChunkCrcSize + ChunkSize;
  const struct {
    const char* name;
    std::function<Bytes()> make;
    BlockFaultKind kind;
    // Negative stands for the block's end, whose position is known only once the block is made.
    std::int64_t offset;
    std::uint32_t chunk;
  } kCases[] = {
      {"cut inside the header",
       [&] {
         Bytes b = pack::WriteChunkedBlock(plain, BlockKind::kStored);
         b.resize(kBlockHeaderSize - 1);
         return b;
       },
       BlockFaultKind::kHeaderPastEnd, 0, 0},
      {"PlainSize changed",
       [&] {
         Bytes b = pack::WriteChunkedBlock(plain, BlockKind::kStored);
         b[kPlainSizeAt] ^= 1;
         return b;
       },
       BlockFaultKind::kHeaderCrc, 0, 0},
      {"data of chunk 2",
       [&] {
         Bytes b = pack::WriteChunkedBlock(plain, BlockKind::kStored);
         // The flip lands in the data behind the stored CRC, yet the fault is expected at the
         // chunk's beginning.
         b[kChunk2 + kChunkCrcSize + 7] ^= 1;
         return b;
       },
       BlockFaultKind::kChunkCrc, kChunk2, 2},
      {"cut inside chunk 2",
       [&] {
         Bytes b = pack::WriteChunkedBlock(plain, BlockKind::kStored);
         b.resize(kChunk2 + 10);
         return b;
       },
       BlockFaultKind::kChunkPastEnd, kChunk2, 2},
      {"deflate data that inflate refuses",
       [&] {
         Bytes stream = deflated;
         stream[0] ^= 0x0F;  // the zlib header's compression method
         // The chunks are written around the stream already changed, so their CRCs match and only
         // inflate can object.
         return pack::WriteChunkedData(stream, static_cast<std::uint32_t>(stream.size()), 10000);
       },
       BlockFaultKind::kStreamDamaged, kBlockHeaderSize, 1},
      {"stream cut short",
       [&] {
         const Bytes half(deflated.begin(),
                          deflated.begin() + static_cast<std::ptrdiff_t>(deflated.size() / 2));
         // The header gives the halved size, so no chunk is missing; the input just runs out
         // before the stream's end.
         return pack::WriteChunkedData(half, static_cast<std::uint32_t>(half.size()), 10000);
       },
       BlockFaultKind::kStreamCutShort, -1, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes block = c.make();
    const BlockScan scan = Scan(block);
    ASSERT_TRUE(scan.Fault.has_value());
    EXPECT_EQ(scan.Fault->Kind, c.kind);
    EXPECT_EQ(scan.Fault->Offset, c.offset < 0 ? static_cast<std::int64_t>(block.size()) : c.offset);
    EXPECT_EQ(scan.Fault->Chunk, c.chunk);
    if (c.kind == BlockFaultKind::kChunkCrc) {
      EXPECT_NE(scan.Fault->Stored, scan.Fault->Computed);
    }
    if (c.kind == BlockFaultKind::kStreamDamaged) {
      // The flip turns method 8 into 7, which lowers the 16-bit zlib header by 256. As 256 leaves
      // 8 when divided by 31, the header is no longer a multiple of 31, and zlib tests that before
      // the method.
      EXPECT_EQ(scan.Fault->ZlibMessage, "incorrect header check");
    }
    EXPECT_TRUE(ReaderRefuses(block, plain.size()));
  }
}

}  // namespace
}  // namespace wexo
