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
  if (compress2(packed.data(), &packedSize, data.data(), static_cast<uLong>(data.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    throw std::runtime_error("deflate failed");
  }
  packed.resize(packedSize);
  return packed;
}

Bytes WriteChunkedData(std::span<const std::uint8_t> data, std::uint32_t packedSize,
                       std::uint32_t plainSize) {
  BlockHeader header{0, packedSize, plainSize};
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

Bytes WriteChunkedBlock(std::span<const std::uint8_t> plain, BlockKind kind) {
  if (plain.size() >= kStoredBlock) throw std::length_error("block data too large for a chunked block");
  const auto plainSize = static_cast<std::uint32_t>(plain.size());
  if (kind == BlockKind::kStored) return WriteChunkedData(plain, kStoredBlock, plainSize);
  const Bytes packed = DeflateStream(plain);
  return WriteChunkedData(packed, static_cast<std::uint32_t>(packed.size()), plainSize);
}

}  // namespace wexo::pack
