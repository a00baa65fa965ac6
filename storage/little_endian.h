// Little-endian integers as the payload formats store them, decoded from and encoded to bytes.
#pragma once

#include <cstdint>

namespace wexo {

// Values are built and split by shifts, byte by byte, so neither the host's byte order nor the
// alignment of p matters. Nothing checks a length: the caller guarantees two or four bytes at p.
inline std::uint16_t LoadU16LE(const std::uint8_t* p) noexcept {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
// Each byte is widened before its shift, so a top byte of 0x80 or more never reaches an int's sign
// bit.
inline std::uint32_t LoadU32LE(const std::uint8_t* p) noexcept {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}
// The same bits read as two's complement: FF FF FF FF gives -1.
inline std::int32_t LoadI32LE(const std::uint8_t* p) noexcept {
  return static_cast<std::int32_t>(LoadU32LE(p));
}

inline void StoreU16LE(std::uint8_t* p, std::uint16_t v) noexcept {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void StoreU32LE(std::uint8_t* p, std::uint32_t v) noexcept {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}
inline void StoreI32LE(std::uint8_t* p, std::int32_t v) noexcept {
  StoreU32LE(p, static_cast<std::uint32_t>(v));
}

}  // namespace wexo
