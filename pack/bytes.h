// Byte buffers for the writers, with little-endian appends.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "storage/little_endian.h"

namespace wexo::pack {

using Bytes = std::vector<std::uint8_t>;

// The bytes must not lie in out itself, since a vector cannot insert a range of its own elements.
inline void AppendBytes(Bytes& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}
// Adds neither a length nor a terminator; AppendCountedRecord writes the length first.
inline void AppendText(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }
inline void AppendU16(Bytes& out, std::uint16_t v) {
  std::uint8_t b[2];
  StoreU16LE(b, v);
  out.insert(out.end(), b, b + 2);
}
// 0x12345678 goes out as 78 56 34 12.
inline void AppendU32(Bytes& out, std::uint32_t v) {
  std::uint8_t b[4];
  StoreU32LE(b, v);
  out.insert(out.end(), b, b + 4);
}

}  // namespace wexo::pack
