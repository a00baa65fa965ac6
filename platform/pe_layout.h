// The facts of the PE header layout that the stub's check of its running image needs, and that the
// tool's PE reader shares.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/wexo_layout.h"

namespace wexo::pe {

inline constexpr std::size_t kDosHeaderSize = WEXO_DOS_HEADER_SIZE;
inline constexpr std::size_t kNewHeaderOffsetAt = 0x3C;  // u32 in the DOS header: file offset of "PE\0\0"
inline constexpr std::size_t kSignatureSize = 4;         // "PE\0\0"
inline constexpr std::size_t kFileHeaderSize = 20;
// Offsets inside the optional header, which follows the file header.
inline constexpr std::size_t kMagicAt = 0;
inline constexpr std::uint16_t kMagicPe32 = 0x10B;
inline constexpr std::uint16_t kMagicPe32Plus = 0x20B;
inline constexpr std::size_t kImageBaseAtPe32 = 28;      // 4 bytes
inline constexpr std::size_t kImageBaseAtPe32Plus = 24;  // 8 bytes
inline constexpr std::size_t kSizeOfHeadersAt = 60;      // u32, in both forms

}  // namespace wexo::pe
