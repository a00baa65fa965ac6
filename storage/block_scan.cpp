// The scan of a chunked block, chunk by chunk, with the first fault and where it lies.
#include "storage/block_scan.h"

#include <zlib.h>

#include <algorithm>
#include <array>

#include "platform/scope_exit.h"
#include "storage/zlib_binding.h"

namespace wexo {

namespace {

// The plain bytes each inflate call may produce before they are appended.
constexpr std::size_t kPiece = 1u << 16;

// The trailing arguments default to zero and an empty text, so each call fills only the fields its
// kind of fault uses.
BlockFault FaultAt(BlockFaultKind kind, std::int64_t offset, std::uint32_t chunk = 0,
                   std::uint32_t stored = 0, std::uint32_t computed = 0, std::string zlibMessage = {}) {
  return {kind, offset, chunk, stored, computed, std::move(zlibMessage)};
}

}  // namespace

// A fault in the block is returned in Fault, not raised. The first one ends the scan, and whatever
// was filled in before it stays for the caller.
BlockScan ScanChunkedBlock(const ReadAtProc& read, std::int64_t fileSize, std::int64_t offset,
                           std::size_t plainLimit) {
  BlockScan scan;
  scan.Offset = offset;
  if (offset > fileSize - kBlockHeaderSize) {
    scan.Fault = FaultAt(BlockFaultKind::kHeaderPastEnd, offset);
    return scan;
  }
  std::array<std::uint8_t, kBlockHeaderSize> header{};
  read(offset, header.data(), header.size());
  scan.Header = DecodeBlockHeader(header);
  const std::uint32_t crc = HeaderCrcOf(header);
  // On a mismatch Header keeps the fields as stored, but ChunkCount and End stay 0, since sizes
  // that fail the check must not steer the scan.
  if (crc != scan.Header.HeaderCrc) {
    scan.Fault = FaultAt(BlockFaultKind::kHeaderCrc, offset, 0, scan.Header.HeaderCrc, crc);
    return scan;
  }
  scan.HeaderSound = true;
  scan.Deflated = wexo_block_is_deflated(scan.Header.PackedSize) != 0;
  const std::uint32_t dataSize = BlockDataSize(scan.Header);
  scan.ChunkCount = BlockChunkCount(dataSize);
  // Derived from the header alone, so End is set even if a chunk fails later. A data size of 5000
  // gives chunks of 4096 and 904 bytes and End = offset + 12 + 2 * 4 + 5000.
  scan.End = offset + static_cast<std::int64_t>(BlockExtent(dataSize));

  z_stream stream;
  InitZStream(stream);
  if (scan.Deflated) StartInflate(stream);
  // Stands after StartInflate, so a start that raises leaves nothing to end; from here on it
  // covers the early returns and a read that raises.
  const ScopeExit endStream([&]() noexcept {
    if (scan.Deflated) inflateEnd(&stream);
  });
  // A stored block has no stream to wait for; this keeps the cut-short test at the end from firing
  // on it.
  scan.StreamEnded = !scan.Deflated;
  std::int64_t at = offset + kBlockHeaderSize;
  std::uint32_t left = dataSize;
  std::vector<std::uint8_t> chunk(kChunkCrcSize + ChunkSize);
  std::vector<std::uint8_t> out(kPiece);
  // Chunks past the plain limit or the stream's end are still read and checked; only their data
  // goes unused.
  for (std::uint32_t number = 1; number <= scan.ChunkCount; ++number) {
    const std::uint32_t n = wexo_block_chunk_length(left);
    if (at > fileSize - kChunkCrcSize - n) {
      scan.Fault = FaultAt(BlockFaultKind::kChunkPastEnd, at, number);
      return scan;
    }
    read(at, chunk.data(), kChunkCrcSize + n);
    const std::span<const std::uint8_t> data(chunk.data() + kChunkCrcSize, n);
    const std::uint32_t stored = LoadU32LE(chunk.data());
    if (!ChunkCrcMatches(chunk.data(), data)) {
      scan.Fault = FaultAt(BlockFaultKind::kChunkCrc, at, number, stored, ChunkCrcOf(data));
      return scan;
    }
    if (!scan.Deflated) {
      // The inner min keeps the unsigned subtraction from wrapping. With a limit of 5000, full
      // chunks give 4096, then 904, then 0 bytes.
      const std::size_t take = std::min<std::size_t>(n, plainLimit - std::min(plainLimit, scan.Plain.size()));
      scan.Plain.insert(scan.Plain.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
    } else if (!scan.StreamEnded && scan.Plain.size() < plainLimit) {
      stream.next_in = const_cast<Bytef*>(data.data());
      stream.avail_in = n;
      while (stream.avail_in > 0 && !scan.StreamEnded) {
        stream.next_out = out.data();
        stream.avail_out = static_cast<uInt>(out.size());
        const int r = CheckZResult(inflate(&stream, Z_NO_FLUSH));
        // Appended before the result is judged, so output made ahead of the damage is kept.
        scan.Plain.insert(scan.Plain.end(), out.data(), stream.next_out);
        if (r == Z_STREAM_END) {
          scan.StreamEnded = true;
        } else if (r == Z_DATA_ERROR || r == Z_NEED_DICT) {
          // A stream that asks for a preset dictionary counts as damaged too; zlib may leave msg
          // null, hence the fallback text.
          scan.Fault = FaultAt(BlockFaultKind::kStreamDamaged, at, number, 0, 0,
                               stream.msg != nullptr ? stream.msg : "invalid data");
          return scan;
        } else if (r != Z_OK) {
          break;
        }
      }
    }
    at += kChunkCrcSize + n;
    left -= n;
  }
  // A scan that stopped inflating at the limit never looked for the stream's end, so that is no
  // fault.
  if (!scan.StreamEnded && scan.Plain.size() < plainLimit)
    scan.Fault = FaultAt(BlockFaultKind::kStreamCutShort, scan.End);
  return scan;
}

}  // namespace wexo
