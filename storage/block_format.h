// Layout of a chunked block: a 12-byte header, then the data in CRC-guarded chunks of 4096 bytes.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "format/wexo_layout.h"
#include "storage/crc32.h"
#include "storage/little_endian.h"

namespace wexo {

inline constexpr std::uint16_t ChunkSize = WEXO_CHUNK_SIZE;
inline constexpr std::uint32_t kBlockHeaderSize = WEXO_BLOCK_HEADER_SIZE;
inline constexpr std::uint32_t kChunkCrcSize = WEXO_CHUNK_CRC_SIZE;
/// PackedSize of a stored block; any other value is the length of a deflated block's zlib stream.
inline constexpr std::uint32_t kStoredBlock = WEXO_STORED_BLOCK;

/// Where the header's fields lie. The header CRC covers the bytes from kHeaderCrcFrom to the end
/// of the header: the two size fields as stored.
inline constexpr std::uint32_t kHeaderCrcAt = WEXO_BLOCK_HEADER_CRC;
inline constexpr std::uint32_t kPackedSizeAt = WEXO_BLOCK_PACKED_SIZE;
inline constexpr std::uint32_t kPlainSizeAt = WEXO_BLOCK_PLAIN_SIZE;
inline constexpr std::uint32_t kHeaderCrcFrom = WEXO_BLOCK_HEADER_CRC_FROM;
static_assert(kHeaderCrcFrom == kPackedSizeAt);

struct BlockHeader {
  std::uint32_t HeaderCrc = 0;
  std::uint32_t PackedSize = 0;
  std::uint32_t PlainSize = 0;
};

using BlockHeaderBytes = std::span<const std::uint8_t, kBlockHeaderSize>;

inline BlockHeader DecodeBlockHeader(BlockHeaderBytes b) noexcept {
  return {LoadU32LE(b.data() + kHeaderCrcAt), LoadU32LE(b.data() + kPackedSizeAt),
          LoadU32LE(b.data() + kPlainSizeAt)};
}
/// The header's bytes; HeaderCrc is written as given (HeaderCrcOf the result gives the right one).
inline std::array<std::uint8_t, kBlockHeaderSize> EncodeBlockHeader(const BlockHeader& h) noexcept {
  std::array<std::uint8_t, kBlockHeaderSize> b{};
  StoreU32LE(b.data() + kHeaderCrcAt, h.HeaderCrc);
  StoreU32LE(b.data() + kPackedSizeAt, h.PackedSize);
  StoreU32LE(b.data() + kPlainSizeAt, h.PlainSize);
  return b;
}
/// The CRC that a sound header stores, over the bytes it covers as they stand.
inline std::uint32_t HeaderCrcOf(BlockHeaderBytes b) noexcept {
  return Crc32Of(b.data() + kHeaderCrcFrom, kBlockHeaderSize - kHeaderCrcFrom);
}

/// The CRC a sound chunk stores in front of its data.
inline std::uint32_t ChunkCrcOf(std::span<const std::uint8_t> data) noexcept {
  return Crc32Of(data.data(), static_cast<std::uint16_t>(data.size()));
}
/// The chunk check: the CRC as it stands in the file against the data read behind it.
inline bool ChunkCrcMatches(std::uint32_t stored, std::span<const std::uint8_t> data) noexcept {
  return ChunkCrcOf(data) == stored;
}

/// D, the length of the block's data: PackedSize for a deflated block, PlainSize for a stored one.
inline std::uint32_t BlockDataSize(const BlockHeader& h) noexcept {
  return h.PackedSize == kStoredBlock ? h.PlainSize : h.PackedSize;
}
/// ⌈D / 4096⌉: every chunk holds 4096 bytes but the last; no data, no chunk.
inline constexpr std::uint32_t BlockChunkCount(std::uint32_t dataSize) noexcept {
  return dataSize / ChunkSize + (dataSize % ChunkSize != 0 ? 1 : 0);
}
/// The bytes the whole block occupies; nothing but this marks where the next part begins.
inline constexpr std::uint64_t BlockExtent(std::uint32_t dataSize) noexcept {
  return std::uint64_t{kBlockHeaderSize} + dataSize +
         std::uint64_t{kChunkCrcSize} * BlockChunkCount(dataSize);
}

}  // namespace wexo
