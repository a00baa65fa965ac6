// Layout of a chunked block: a 12-byte header, then the data in CRC-guarded chunks of 4096 bytes.
#pragma once

#include <array>
#include <cstdint>

#include "storage/little_endian.h"

namespace wexo {

inline constexpr std::uint16_t ChunkSize = 4096;
inline constexpr std::uint32_t kBlockHeaderSize = 12;
inline constexpr std::uint32_t kChunkCrcSize = 4;
/// PackedSize of a stored block; any other value is the length of a deflated block's zlib stream.
inline constexpr std::uint32_t kStoredBlock = 0xFFFFFFFF;

struct BlockHeader {
  std::uint32_t HeaderCrc = 0;   // Crc32Of the 8 bytes at offsets 4..11, as stored
  std::uint32_t PackedSize = 0;
  std::uint32_t PlainSize = 0;
};

inline BlockHeader DecodeBlockHeader(const std::uint8_t* b) noexcept {
  return {LoadU32LE(b), LoadU32LE(b + 4), LoadU32LE(b + 8)};
}
inline std::array<std::uint8_t, kBlockHeaderSize> EncodeBlockHeader(const BlockHeader& h) noexcept {
  std::array<std::uint8_t, kBlockHeaderSize> b{};
  StoreU32LE(b.data(), h.HeaderCrc);
  StoreU32LE(b.data() + 4, h.PackedSize);
  StoreU32LE(b.data() + 8, h.PlainSize);
  return b;
}

}  // namespace wexo
