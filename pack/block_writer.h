// Writes chunked blocks: a header, then the data in CRC-guarded chunks of 4096 bytes.
#pragma once

#include <span>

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

}  // namespace wexo::pack
