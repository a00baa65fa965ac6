// Writes chunked blocks: a header, then the data in CRC-guarded chunks of 4096 bytes.
#pragma once

#include <cstdint>
#include <span>

#include "pack/byte_stream.h"
#include "pack/bytes.h"

namespace wexo::pack {

enum class BlockKind { kStored, kDeflated };

/// The whole block for plain: stored as is, or deflated into one zlib stream (best compression,
/// so the same input always gives the same bytes).
Bytes WriteChunkedBlock(std::span<const std::uint8_t> plain, BlockKind kind);
/// A block of the given header sizes around data as it stands, whether or not they describe it
/// (for blocks whose data is not what the header claims, such as a zlib stream cut short).
Bytes WriteChunkedData(std::span<const std::uint8_t> data, std::uint32_t packedSize, std::uint32_t plainSize);
/// A zlib stream of data at the best compression level.
Bytes DeflateStream(std::span<const std::uint8_t> data);

/// What a streaming deflate read and wrote.
struct DeflateSummary {
  std::uint64_t PlainSize = 0;
  std::uint64_t PackedSize = 0;
  std::uint32_t Adler32 = 1;  // of the plain bytes, as the stream's trailer holds it
};
/// Deflates the source.Size() bytes of source into one zlib stream at the best compression level,
/// written to out piece by piece as it is made, so that memory stays the same whatever the size.
/// The pieces are deflated by that many threads (0: one per processor, up to 8); the bytes are the
/// same for every thread count. Raises what the source and the sink raise.
DeflateSummary DeflateInto(ByteSource& source, ByteSink& out, unsigned threads = 0);

}  // namespace wexo::pack
