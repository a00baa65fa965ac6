// Layout of a version resource: a tree of blocks (length, value length, type, UTF-16 key, value,
// children), each on a 4-byte boundary, with the fixed file information at its root.
#pragma once

#include <cstdint>
#include <string_view>

namespace wexo::pack::version {

inline constexpr std::uint32_t kBlockLength = 0;       // u16: the block with its children
inline constexpr std::uint32_t kBlockValueLength = 2;  // u16: bytes, or UTF-16 units for text
inline constexpr std::uint32_t kBlockType = 4;         // u16
inline constexpr std::uint32_t kBlockKey = 6;          // UTF-16, NUL-terminated
inline constexpr std::uint32_t kBlockAlignment = 4;
inline constexpr std::uint16_t kTypeBinary = 0;
inline constexpr std::uint16_t kTypeText = 1;

inline constexpr std::u16string_view kRootKey = u"VS_VERSION_INFO";
inline constexpr std::u16string_view kStringFileInfoKey = u"StringFileInfo";
inline constexpr std::u16string_view kVarFileInfoKey = u"VarFileInfo";
inline constexpr std::u16string_view kTranslationKey = u"Translation";

// The fixed file information: thirteen u32 fields.
inline constexpr std::uint32_t kFixedSize = 52;
inline constexpr std::uint32_t kFixedSignature = 0xFEEF04BD;
inline constexpr std::uint32_t kFixedStructVersion = 0x00010000;
inline constexpr std::uint32_t kFixedFileVersionMs = 8;
inline constexpr std::uint32_t kFixedProductVersionMs = 16;
inline constexpr std::uint32_t kFixedFlagsMask = 24;
inline constexpr std::uint32_t kFixedFlags = 28;
inline constexpr std::uint32_t kFixedOs = 32;
inline constexpr std::uint32_t kFixedType = 36;
inline constexpr std::uint32_t kFixedSubtype = 40;

inline constexpr std::uint32_t kFlagsMaskAll = 0x3F;
inline constexpr std::uint32_t kOsNtWindows32 = 0x00040004;
inline constexpr std::uint32_t kTypeApplication = 1;

// The string table's language and code page: US English in UTF-16, as the stub's own resource.
inline constexpr std::uint16_t kLanguageUsEnglish = 0x0409;
inline constexpr std::uint16_t kCodePageUnicode = 1200;

}  // namespace wexo::pack::version
