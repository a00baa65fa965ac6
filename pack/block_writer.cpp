// Writes chunked blocks, stored or deflated, with the header and chunk CRCs the reader checks.
#include "pack/block_writer.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "storage/block_format.h"
#include "storage/crc32.h"

namespace wexo::pack {

Bytes DeflateStream(std::span<const std::uint8_t> data) {
  uLongf packedSize = compressBound(static_cast<uLong>(data.size()));
  Bytes packed(packedSize);
  if (compress2(packed.data(), &packedSize, data.data(), static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) !=
      Z_OK) {
    throw std::runtime_error("deflate failed");
  }
  packed.resize(packedSize);
  return packed;
}

Bytes WriteChunkedBlock(std::span<const std::uint8_t> plain, BlockKind kind) {
  if (plain.size() >= kStoredBlock) throw std::length_error("block data too large for a chunked block");
  Bytes packed;
  std::span<const std::uint8_t> data = plain;
  BlockHeader header;
  header.PlainSize = static_cast<std::uint32_t>(plain.size());
  if (kind == BlockKind::kDeflated) {
    packed = DeflateStream(plain);
    data = packed;
    header.PackedSize = static_cast<std::uint32_t>(packed.size());
  } else {
    header.PackedSize = kStoredBlock;
  }
  auto encoded = EncodeBlockHeader(header);
  header.HeaderCrc = Crc32Of(encoded.data() + 4, kBlockHeaderSize - 4);
  encoded = EncodeBlockHeader(header);

  Bytes block(encoded.begin(), encoded.end());
  block.reserve(kBlockHeaderSize + data.size() + kChunkCrcSize * (data.size() / ChunkSize + 1));
  for (std::size_t at = 0; at < data.size(); at += ChunkSize) {
    const auto chunk = data.subspan(at, std::min<std::size_t>(ChunkSize, data.size() - at));
    AppendU32(block, Crc32Of(chunk.data(), static_cast<std::uint16_t>(chunk.size())));
    AppendBytes(block, chunk);
  }
  return block;
}

}  // namespace wexo::pack
