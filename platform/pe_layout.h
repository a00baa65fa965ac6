// The few facts of the PE image layout that the check of the running image needs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wexo::pe {

inline constexpr std::size_t kNewHeaderOffsetAt = 0x3C;   // u32 in the DOS header
inline constexpr std::size_t kSignatureSize = 4;          // "PE\0\0"
inline constexpr std::size_t kFileHeaderSize = 20;
// Offsets inside the optional header, which follows the file header.
inline constexpr std::size_t kMagicAt = 0;
inline constexpr std::uint16_t kMagicPe32 = 0x10B;
inline constexpr std::uint16_t kMagicPe32Plus = 0x20B;
inline constexpr std::size_t kImageBaseAtPe32 = 28;       // 4 bytes
inline constexpr std::size_t kImageBaseAtPe32Plus = 24;   // 8 bytes
inline constexpr std::size_t kSizeOfHeadersAt = 60;       // u32, in both forms

}  // namespace wexo::pe
