// Layout of an .ico file and of the icon group resource that Windows builds from it.
#pragma once

#include <array>
#include <cstdint>

namespace wexo::pack::ico {

// Both start with the same 6-byte header: reserved 0, type 1 (icon), image count.
inline constexpr std::uint32_t kHeaderSize = 6;
inline constexpr std::uint32_t kReserved = 0;  // u16
inline constexpr std::uint32_t kType = 2;      // u16
inline constexpr std::uint32_t kCount = 4;     // u16
inline constexpr std::uint16_t kTypeIcon = 1;

// One directory entry; the first 12 bytes are the same in the file and in the group.
inline constexpr std::uint32_t kWidth = 0;           // u8, 0 means 256
inline constexpr std::uint32_t kHeight = 1;          // u8, 0 means 256
inline constexpr std::uint32_t kColorCount = 2;      // u8
inline constexpr std::uint32_t kPlanes = 4;          // u16
inline constexpr std::uint32_t kBitCount = 6;        // u16
inline constexpr std::uint32_t kBytesInRes = 8;      // u32
inline constexpr std::uint32_t kFileEntrySize = 16;  // then u32 image offset in the file
inline constexpr std::uint32_t kImageOffset = 12;
inline constexpr std::uint32_t kGroupEntrySize = 14;  // then u16 icon resource id
inline constexpr std::uint32_t kGroupIconId = 12;

// An image is a PNG file or a DIB that starts with a BITMAPINFOHEADER.
inline constexpr std::array<std::uint8_t, 8> kPngSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
inline constexpr std::uint32_t kBitmapInfoHeaderSize = 40;
inline constexpr std::uint32_t kDibPlanes = 12;    // u16
inline constexpr std::uint32_t kDibBitCount = 14;  // u16

}  // namespace wexo::pack::ico
