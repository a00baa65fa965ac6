// Layout of the payload records the loader reads from its own file: the marker in the DOS header,
// the index it points to, the setup data signature and the summary record.
#pragma once

#include <array>
#include <cstdint>

#include "storage/little_endian.h"

namespace wexo {

inline constexpr std::int32_t kMarkerOffset = 0x30;
inline constexpr std::uint32_t kMarkerSize = 12;
inline constexpr std::uint32_t kIndexSize = 44;
inline constexpr std::array<std::uint8_t, 4> kMarkerTag{'W', 'e', 'x', 'o'};
inline constexpr std::array<std::uint8_t, 12> kIndexSignature{'q', 'K', 'z', 'W', 'v', 'B',
                                                              '0', '7', 0x93, 'u', 'R', 'm'};
inline constexpr std::array<std::uint8_t, 12> kSetupDataSignature{'w', '1', '.', '2', '.', '1',
                                                                  '0', '-', '-', '1', '6', 0x1A};
/// The summary record: seven counted texts, then 53 fixed bytes.
inline constexpr std::int16_t kSummaryTextCount = 7;
inline constexpr std::size_t kSummaryFixedSize = 53;
inline constexpr std::size_t kSkipPromptByte = 50;
inline constexpr std::uint8_t kSkipPromptBit = 0x01;

struct PayloadMarker {
  std::array<std::uint8_t, 4> Tag{};
  std::int32_t IndexOffset = 0;
  std::int32_t IndexOffsetNot = 0;
};

/// Every field held signed, as the loader compares and renders them.
struct PayloadIndex {
  std::array<std::uint8_t, 12> Signature{};
  std::int32_t TotalSize = 0;
  std::int32_t ExeOffset = 0;
  std::int32_t ExeCompressedSize = 0;
  std::int32_t ExeSize = 0;
  std::int32_t ExeAdler32 = 0;
  std::int32_t MessagesOffset = 0;
  std::int32_t SetupDataOffset = 0;
  std::int32_t DiskDataOffset = 0;
};
static_assert(kIndexSize == 12 + 8 * 4);

PayloadMarker DecodeMarker(const std::uint8_t* b) noexcept;
std::array<std::uint8_t, kMarkerSize> EncodeMarker(const PayloadMarker& m) noexcept;
PayloadIndex DecodeIndex(const std::uint8_t* b) noexcept;
std::array<std::uint8_t, kIndexSize> EncodeIndex(const PayloadIndex& index) noexcept;

}  // namespace wexo
