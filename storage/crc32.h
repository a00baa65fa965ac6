// CRC-32 (reflected polynomial 0xEDB88320) that guards headers and chunks of chunked blocks.
#pragma once

#include <cstdint>

namespace wexo {

/// Feeds count bytes through the register; no preset and no final complement. Builds the table
/// on its first call.
std::uint32_t Crc32Update(std::uint32_t crc, const std::uint8_t* data, std::uint16_t count) noexcept;
/// The complete CRC-32 of count bytes.
std::uint32_t Crc32Of(const std::uint8_t* data, std::uint16_t count) noexcept;

}  // namespace wexo
