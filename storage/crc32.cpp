// CRC-32 with a table built on first use.
#include "storage/crc32.h"

namespace wexo {

namespace {

// Entry i is what eight single-bit steps make of a register holding just i, so Crc32Update can
// take a whole byte per lookup.
std::uint32_t Crc32Table[256];
bool Crc32TableBuilt = false;

void BuildCrc32Table() noexcept {
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    Crc32Table[i] = c;
  }
}

}  // namespace

std::uint32_t Crc32Update(std::uint32_t crc, const std::uint8_t* data, std::uint16_t count) noexcept {
  if (!Crc32TableBuilt) {
    BuildCrc32Table();
    Crc32TableBuilt = true;
  }
  for (std::uint16_t i = 0; i < count; ++i) crc = Crc32Table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

std::uint32_t Crc32Of(const std::uint8_t* data, std::uint16_t count) noexcept {
  // A caller chaining Crc32Update over pieces applies this preset and complement itself, once
  // each. With count 0 they cancel to 0.
  return Crc32Update(0xFFFFFFFFu, data, count) ^ 0xFFFFFFFFu;
}

}  // namespace wexo
