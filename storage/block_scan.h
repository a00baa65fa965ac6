// The scan of a chunked block: the whole block read with the reader's own header and chunk checks
// and inflated through the same binding, for a caller that needs to know where a fault lies rather
// than only that there is one.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "storage/block_format.h"

namespace wexo {

/// Reads up to count bytes at offset into the buffer; returns how many it read (fewer at the end).
using ReadAtProc = std::function<std::size_t(std::int64_t offset, std::uint8_t* into, std::size_t count)>;

enum class BlockFaultKind {
  kHeaderPastEnd,  // the file ends inside the header
  kHeaderCrc,      // the header CRC does not match the size fields
  kChunkPastEnd,   // the file ends inside a chunk
  kChunkCrc,       // a chunk's CRC does not match its data
  kStreamDamaged,  // inflate refused the data of a chunk
  kStreamCutShort  // the data ends before the zlib stream does
};

struct BlockFault {
  BlockFaultKind Kind;
  std::int64_t Offset = 0;     // of the header, of the chunk, or (cut short) of the block's end
  std::uint32_t Chunk = 0;     // 1-based, for the chunk faults
  std::uint32_t Stored = 0;    // the CRC as stored, for the CRC faults
  std::uint32_t Computed = 0;  // the CRC of the bytes as they stand
  std::string ZlibMessage;     // for kStreamDamaged
};

struct BlockScan {
  std::int64_t Offset = 0;  // of the header
  bool HeaderSound = false;
  BlockHeader Header;
  bool Deflated = false;
  std::uint32_t ChunkCount = 0;
  std::int64_t End = 0;             // the first byte behind the last chunk
  std::vector<std::uint8_t> Plain;  // the plain bytes as far as the block is sound (and the limit)
  bool StreamEnded = false;         // a deflated block's stream ended (a stored block: always)
  std::optional<BlockFault> Fault;  // the first fault, behind Plain's bytes
};

/// Scans the block whose header is at offset in a file of fileSize bytes, keeping at most plainLimit
/// plain bytes (a deflated block is inflated no further). Raises EOutOfMemory, EZlibInternalError
/// from the binding, and whatever read raises.
BlockScan ScanChunkedBlock(const ReadAtProc& read, std::int64_t fileSize, std::int64_t offset,
                           std::size_t plainLimit);

}  // namespace wexo
