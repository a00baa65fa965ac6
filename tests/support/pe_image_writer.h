// Test helper: a minimal valid PE32 image made at test time, for the tools that need a real PE
// file (code signing, resources): one section with a single "ret", optionally a base relocation
// section behind it as linkers put one, and the DOS header's bytes 0x30..0x3B zero so that it
// serves as a stub.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "storage/little_endian.h"

namespace wexo::test {

/// relocations: a .reloc section (one block of fixups, made up but well-formed) behind the code.
/// machine: 0x14C (i386); another puts a PE32+ header of that machine instead.
inline std::vector<std::uint8_t> WriteMinimalPe32Image(bool relocations = false,
                                                       std::uint16_t machine = 0x14C) {
  constexpr std::uint32_t kFileAlignment = 0x200;
  constexpr std::uint32_t kSectionAlignment = 0x1000;
  constexpr std::uint32_t kPeOffset = 0x40;
  constexpr std::uint32_t kOptionalOffset = kPeOffset + 4 + 20;
  const bool plus = machine != 0x14C;
  const std::uint16_t optionalSize = plus ? 240 : 224;  // with all 16 data directories
  const std::uint32_t sectionTable = kOptionalOffset + optionalSize;
  const std::uint16_t sectionCount = relocations ? 2 : 1;
  std::vector<std::uint8_t> image((2 + (relocations ? 1 : 0)) * kFileAlignment, 0);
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
  u16(kPeOffset + 4, machine);
  u16(kPeOffset + 6, sectionCount);
  u16(kPeOffset + 20, optionalSize);
  u16(kPeOffset + 22, plus ? 0x0022 : 0x0102);  // executable; 32-bit or large-address aware

  const std::uint32_t o = kOptionalOffset;
  u16(o + 0, plus ? 0x20B : 0x10B);
  u32(o + 4, kFileAlignment);                    // size of code
  u32(o + 8, relocations ? kFileAlignment : 0);  // size of initialized data
  u32(o + 16, kSectionAlignment);                // entry point
  u32(o + 20, kSectionAlignment);                // base of code
  if (plus) {
    u32(o + 24, 0x40000000);  // image base, 64 bits
    u32(o + 28, 1);
  } else {
    u32(o + 24, kSectionAlignment);  // base of data
    u32(o + 28, 0x400000);           // image base
  }
  u32(o + 32, kSectionAlignment);
  u32(o + 36, kFileAlignment);
  u16(o + 40, 6);                                       // operating system version
  u16(o + 48, 6);                                       // subsystem version
  u32(o + 56, (1 + sectionCount) * kSectionAlignment);  // size of image
  u32(o + 60, kFileAlignment);                          // size of headers
  u16(o + 68, 2);                                       // Windows GUI
  const std::uint32_t reserves = 72, step = plus ? 8 : 4;
  const std::uint32_t sizes[] = {0x100000, 0x1000, 0x100000, 0x1000};  // stack and heap reserve, commit
  for (std::uint32_t i = 0; i < 4; ++i) u32(reserves + o + i * step, sizes[i]);
  const std::uint32_t count = plus ? 108 : 92;
  u32(o + count, 16);  // data directories

  const auto section = [&](std::uint32_t index, const char* name, std::uint32_t virtualSize,
                           std::uint32_t characteristics) {
    const std::uint32_t h = sectionTable + index * 40;
    for (int i = 0; i < 8 && name[i] != 0; ++i)
      image[h + static_cast<std::uint32_t>(i)] = static_cast<std::uint8_t>(name[i]);
    u32(h + 8, virtualSize);
    u32(h + 12, (index + 1) * kSectionAlignment);
    u32(h + 16, kFileAlignment);
    u32(h + 20, (index + 1) * kFileAlignment);
    u32(h + 36, characteristics);
  };
  section(0, ".text", kSectionAlignment, 0x60000020);  // code, executable, readable
  image[kFileAlignment] = 0xC3;                        // ret
  if (relocations) {
    section(1, ".reloc", 12, 0x42000040);  // initialized data, discardable, readable
    const std::uint32_t r = 2 * kFileAlignment;
    u32(r, kSectionAlignment);  // the page of .text
    u32(r + 4, 12);             // block size
    u16(r + 8, 0x3000 | 0x10);  // a HIGHLOW fixup at .text + 0x10
    u16(r + 10, 0);             // padding
    u32(o + count + 4 + 5 * 8, 2 * kSectionAlignment);
    u32(o + count + 4 + 5 * 8 + 4, 12);
  }
  return image;
}

/// Points the security entry of an image from WriteMinimalPe32Image at a certificate table, as a
/// signing tool does (its address is a file offset).
inline void SetCertificateTable(std::vector<std::uint8_t>& image, std::uint32_t offset, std::uint32_t size) {
  constexpr std::size_t kSecurityEntry = 0x40 + 24 + 96 + 4 * 8;
  StoreU32LE(image.data() + kSecurityEntry, offset);
  StoreU32LE(image.data() + kSecurityEntry + 4, size);
}

/// Gives an image from WriteMinimalPe32Image an import table naming dlls and a delay-load table
/// naming delayed (each without functions, which is all a reader of the names needs), in its code
/// section behind the "ret".
inline void SetImportedDlls(std::vector<std::uint8_t>& image, const std::vector<std::string>& dlls,
                            const std::vector<std::string>& delayed = {}) {
  constexpr std::uint32_t kText = 0x200, kTextRva = 0x1000;  // the code section's file offset and RVA
  const bool plus = LoadU16LE(image.data() + 0x44) != 0x14C;
  const std::uint32_t directories = 0x58 + (plus ? 108u : 92u) + 4;
  std::uint32_t at = 0x10;  // from the section's start
  const auto table = [&](const std::vector<std::string>& names, std::uint32_t directory, std::uint32_t size,
                         std::uint32_t nameAt) {
    if (names.empty()) return;
    const std::uint32_t descriptors = at;
    at += static_cast<std::uint32_t>(names.size() + 1) * size;
    StoreU32LE(image.data() + directories + directory * 8, kTextRva + descriptors);
    StoreU32LE(image.data() + directories + directory * 8 + 4,
               static_cast<std::uint32_t>(names.size() + 1) * size);
    for (std::size_t k = 0; k < names.size(); ++k) {
      StoreU32LE(image.data() + kText + descriptors + k * size + nameAt, kTextRva + at);
      std::copy(names[k].begin(), names[k].end(), image.begin() + kText + at);
      at += static_cast<std::uint32_t>(names[k].size()) + 1;
    }
  };
  table(dlls, 1, 20, 12);
  table(delayed, 13, 32, 4);
}

}  // namespace wexo::test
