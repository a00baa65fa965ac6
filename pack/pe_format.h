// Layout of the parts of a PE image that the tool reads and rewrites: the DOS header's pointer, the
// COFF and optional headers, the section table and the resource tree.
#pragma once

#include <cstdint>

#include "platform/pe_layout.h"

namespace wexo::pack::pe {

// The DOS header, the signature, the header sizes and the fields the stub checks too have their
// home beside the stub's check of its running image.
using namespace ::wexo::pe;

// COFF header, counted from the "PE\0\0" signature.
inline constexpr std::uint32_t kMachine = 4;               // u16
inline constexpr std::uint32_t kSectionCount = 6;          // u16
inline constexpr std::uint32_t kOptionalHeaderSize = 20;   // u16
inline constexpr std::uint32_t kCharacteristics = 22;      // u16
inline constexpr std::uint16_t kExecutableImage = 0x0002;  // characteristics bits
inline constexpr std::uint16_t kDll = 0x2000;

inline constexpr std::uint16_t kMachineI386 = 0x014C;
inline constexpr std::uint16_t kMachineAmd64 = 0x8664;
inline constexpr std::uint16_t kMachineArm64 = 0xAA64;

// Optional header, counted from its start; the same offsets in PE32 and PE32+ up to the checksum.
inline constexpr std::uint32_t kSizeOfInitializedData = 8;  // u32
inline constexpr std::uint32_t kSectionAlignment = 32;      // u32
inline constexpr std::uint32_t kFileAlignment = 36;         // u32
inline constexpr std::uint32_t kSizeOfImage = 56;           // u32
inline constexpr std::uint32_t kCheckSum = 64;              // u32
inline constexpr std::uint32_t kSubsystem = 68;             // u16
inline constexpr std::uint32_t kDirectoryCountPe32 = 92;    // u32, the directories follow it
inline constexpr std::uint32_t kDirectoryCountPe32Plus = 108;
inline constexpr std::uint32_t kDirectoryEntrySize = 8;  // u32 address, u32 size
inline constexpr std::uint32_t kResourceDirectory = 2;
inline constexpr std::uint32_t kSecurityDirectory = 4;  // its address is a file offset
inline constexpr std::uint32_t kBaseRelocationDirectory = 5;
inline constexpr std::uint32_t kImportDirectory = 1;
inline constexpr std::uint32_t kDelayImportDirectory = 13;
// An import descriptor (20 bytes, the DLL name's RVA at 12) and a delay-load descriptor (32 bytes,
// the name's RVA at 4); each table ends with a descriptor of zeros.
inline constexpr std::uint32_t kImportDescriptorSize = 20;
inline constexpr std::uint32_t kImportNameAt = 12;
inline constexpr std::uint32_t kDelayDescriptorSize = 32;
inline constexpr std::uint32_t kDelayNameAt = 4;

inline constexpr std::uint16_t kSubsystemWindowsGui = 2;
inline constexpr std::uint16_t kSubsystemWindowsCui = 3;

// Section header.
inline constexpr std::uint32_t kSectionHeaderSize = 40;
inline constexpr std::uint32_t kSectionName = 0;  // 8 bytes, NUL-padded
inline constexpr std::uint32_t kSectionNameSize = 8;
inline constexpr std::uint32_t kSectionVirtualSize = 8;
inline constexpr std::uint32_t kSectionVirtualAddress = 12;
inline constexpr std::uint32_t kSectionRawSize = 16;
inline constexpr std::uint32_t kSectionRawOffset = 20;
inline constexpr std::uint32_t kSectionCharacteristics = 36;
inline constexpr std::uint32_t kResourceSectionCharacteristics = 0x40000040;  // initialized data, read

// Resource tree: a directory is a 16-byte table followed by its named entries, then its id entries.
inline constexpr std::uint32_t kResourceTableSize = 16;
inline constexpr std::uint32_t kResourceNamedCount = 12;  // u16
inline constexpr std::uint32_t kResourceIdCount = 14;     // u16
inline constexpr std::uint32_t kResourceEntrySize = 8;    // u32 name or id, u32 offset
inline constexpr std::uint32_t kResourceNameIsString = 0x80000000;
inline constexpr std::uint32_t kResourceOffsetIsDirectory = 0x80000000;
inline constexpr std::uint32_t kResourceDataEntrySize = 16;  // u32 RVA, u32 size, u32 code page, reserved
// Resource data is aligned so that every block starts on an 8-byte boundary, as linkers do.
inline constexpr std::uint32_t kResourceDataAlignment = 8;

// Resource types.
inline constexpr std::uint16_t kRtIcon = 3;
inline constexpr std::uint16_t kRtGroupIcon = 14;
inline constexpr std::uint16_t kRtVersion = 16;
inline constexpr std::uint16_t kRtManifest = 24;

}  // namespace wexo::pack::pe
