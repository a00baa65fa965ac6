// Test helper: a minimal valid PE32 image made at test time, for the tools that need a real PE
// file (code signing): one section with a single "ret", and the DOS header's bytes 0x30..0x3B zero
// so that it serves as a stub.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/little_endian.h"

namespace wexo::test {

inline std::vector<std::uint8_t> WriteMinimalPe32Image() {
  constexpr std::uint32_t kFileAlignment = 0x200;
  constexpr std::uint32_t kSectionAlignment = 0x1000;
  constexpr std::uint32_t kPeOffset = 0x40;
  constexpr std::uint32_t kOptionalOffset = kPeOffset + 4 + 20;
  constexpr std::uint16_t kOptionalSize = 224;  // with all 16 data directories
  constexpr std::uint32_t kSectionTable = kOptionalOffset + kOptionalSize;
  std::vector<std::uint8_t> image(2 * kFileAlignment, 0);
  const auto u16 = [&image](std::uint32_t at, std::uint16_t v) { StoreU16LE(image.data() + at, v); };
  const auto u32 = [&image](std::uint32_t at, std::uint32_t v) { StoreU32LE(image.data() + at, v); };

  image[0] = 'M';
  image[1] = 'Z';
  u16(0x02, 0x90);  // bytes on the last page
  u16(0x04, 3);     // pages
  u16(0x08, 4);     // header paragraphs
  u16(0x18, 0x40);  // relocation table offset
  u32(0x3C, kPeOffset);

  image[kPeOffset] = 'P';
  image[kPeOffset + 1] = 'E';
  u16(kPeOffset + 4, 0x14C);  // i386
  u16(kPeOffset + 6, 1);      // one section
  u16(kPeOffset + 20, kOptionalSize);
  u16(kPeOffset + 22, 0x0102);  // executable, 32-bit

  const std::uint32_t o = kOptionalOffset;
  u16(o + 0, 0x10B);               // PE32
  u32(o + 4, kFileAlignment);      // size of code
  u32(o + 16, kSectionAlignment);  // entry point
  u32(o + 20, kSectionAlignment);  // base of code
  u32(o + 24, kSectionAlignment);  // base of data
  u32(o + 28, 0x400000);           // image base
  u32(o + 32, kSectionAlignment);
  u32(o + 36, kFileAlignment);
  u16(o + 40, 4);                      // operating system version
  u16(o + 48, 4);                      // subsystem version
  u32(o + 56, 2 * kSectionAlignment);  // size of image
  u32(o + 60, kFileAlignment);         // size of headers
  u16(o + 68, 2);                      // Windows GUI
  u32(o + 72, 0x100000);               // stack reserve
  u32(o + 76, 0x1000);                 // stack commit
  u32(o + 80, 0x100000);               // heap reserve
  u32(o + 84, 0x1000);                 // heap commit
  u32(o + 92, 16);                     // data directories

  const char name[8] = {'.', 't', 'e', 'x', 't'};
  for (int i = 0; i < 8; ++i)
    image[kSectionTable + static_cast<std::uint32_t>(i)] = static_cast<std::uint8_t>(name[i]);
  u32(kSectionTable + 8, kSectionAlignment);   // virtual size
  u32(kSectionTable + 12, kSectionAlignment);  // virtual address
  u32(kSectionTable + 16, kFileAlignment);     // raw size
  u32(kSectionTable + 20, kFileAlignment);     // raw offset
  u32(kSectionTable + 36, 0x60000020);         // code, executable, readable
  image[kFileAlignment] = 0xC3;                // ret
  return image;
}

}  // namespace wexo::test
