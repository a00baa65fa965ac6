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
  const wexo_block_header h = wexo_block_header_decode(b.data());
  return {h.header_crc, h.packed_size, h.plain_size};
}
/// The header's bytes; HeaderCrc is written as given (HeaderCrcOf the result gives the right one).
inline std::array<std::uint8_t, kBlockHeaderSize> EncodeBlockHeader(const BlockHeader& h) noexcept {
  std::array<std::uint8_t, kBlockHeaderSize> b{};
  StoreU32LE(b.data() + kHeaderCrcAt, h.HeaderCrc);
  StoreU32LE(b.data() + kPackedSizeAt, h.PackedSize);
  StoreU32LE(b.data() + kPlainSizeAt, h.PlainSize);
  return b;
}
/// CRC-32 in the form the layout's rules take it.
inline std::uint32_t LayoutCrc32(const std::uint8_t* data, std::uint32_t count) noexcept {
  return Crc32Of(data, static_cast<std::uint16_t>(count));
}

/// The CRC that a sound header stores, over the bytes it covers as they stand.
inline std::uint32_t HeaderCrcOf(BlockHeaderBytes b) noexcept {
  return wexo_block_header_crc(b.data(), LayoutCrc32);
}
/// The header check.
inline bool HeaderSound(BlockHeaderBytes b) noexcept {
  return wexo_block_header_sound(b.data(), LayoutCrc32) != 0;
}

/// The CRC a sound chunk stores in front of its data.
inline std::uint32_t ChunkCrcOf(std::span<const std::uint8_t> data) noexcept {
  return LayoutCrc32(data.data(), static_cast<std::uint32_t>(data.size()));
}
/// The chunk check: the CRC as it stands in the file (its four bytes) against the data behind it.
inline bool ChunkCrcMatches(const std::uint8_t* stored, std::span<const std::uint8_t> data) noexcept {
  return wexo_chunk_sound(stored, data.data(), static_cast<std::uint32_t>(data.size()), LayoutCrc32) != 0;
}

/// D, the length of the block's data: PackedSize for a deflated block, PlainSize for a stored one.
inline std::uint32_t BlockDataSize(const BlockHeader& h) noexcept {
  return wexo_block_data_size(h.PackedSize, h.PlainSize);
}
/// ⌈D / 4096⌉: every chunk holds 4096 bytes but the last; no data, no chunk.
inline std::uint32_t BlockChunkCount(std::uint32_t dataSize) noexcept {
  return wexo_block_chunk_count(dataSize);
}
/// The bytes the whole block occupies; nothing but this marks where the next part begins.
inline std::uint64_t BlockExtent(std::uint32_t dataSize) noexcept { return wexo_block_extent(dataSize); }

}  // namespace wexo
