// Writes chunked blocks: a header, then the data in CRC-guarded chunks of 4096 bytes.
#pragma once

#include <span>

#include "pack/bytes.h"

namespace wexo::pack {

enum class BlockKind { kStored, kDeflated };

/// The whole block for plain: stored as is, or deflated into one zlib stream (best compression,
/// so the same input always gives the same bytes).
Bytes WriteChunkedBlock(std::span<const std::uint8_t> plain, BlockKind kind);
/// A zlib stream of data at the best compression level.
Bytes DeflateStream(std::span<const std::uint8_t> data);

}  // namespace wexo::pack
