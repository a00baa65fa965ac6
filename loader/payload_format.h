// Layout of the payload records the loader reads from its own file: the marker in the DOS header,
// the index it points to, the setup data signature and the summary record; and what follows from
// the index about where the stub and the installation data end.
#pragma once

#include <array>
#include <cstdint>
#include <span>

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

/// Where the marker's fields lie, from the marker's start.
namespace marker_field {
inline constexpr std::uint32_t kTag = 0;
inline constexpr std::uint32_t kIndexOffset = 4;
inline constexpr std::uint32_t kIndexOffsetNot = 8;
}  // namespace marker_field

/// Where the index's fields lie, from the index's start: the signature, then eight 32-bit fields.
namespace index_field {
inline constexpr std::uint32_t kSignature = 0;
inline constexpr std::uint32_t kTotalSize = 12;
inline constexpr std::uint32_t kExeOffset = 16;
inline constexpr std::uint32_t kExeCompressedSize = 20;
inline constexpr std::uint32_t kExeSize = 24;
inline constexpr std::uint32_t kExeAdler32 = 28;
inline constexpr std::uint32_t kMessagesOffset = 32;
inline constexpr std::uint32_t kSetupDataOffset = 36;
inline constexpr std::uint32_t kDiskDataOffset = 40;
}  // namespace index_field
static_assert(kIndexSize == index_field::kDiskDataOffset + 4);

/// The summary record: seven counted texts, then 53 fixed bytes; byte 50 holds the skip-prompt bit.
inline constexpr std::int16_t kSummaryTextCount = 7;
inline constexpr std::size_t kSummaryFixedSize = 53;
inline constexpr std::size_t kSkipPromptByte = 50;
inline constexpr std::uint8_t kSkipPromptBit = 0x01;

/// A stub holds a whole DOS header: the marker's twelve bytes at 0x30 and the offset of the new
/// header at 0x3C, which Windows needs to run the image.
inline constexpr std::size_t kMinStubSize = 0x40;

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

PayloadMarker DecodeMarker(std::span<const std::uint8_t, kMarkerSize> b) noexcept;
std::array<std::uint8_t, kMarkerSize> EncodeMarker(const PayloadMarker& m) noexcept;
PayloadIndex DecodeIndex(std::span<const std::uint8_t, kIndexSize> b) noexcept;
std::array<std::uint8_t, kIndexSize> EncodeIndex(const PayloadIndex& index) noexcept;

/// Whether the summary's fixed bytes ask to start without the prompt.
inline bool SkipPromptSet(std::span<const std::uint8_t, kSummaryFixedSize> fixed) noexcept {
  return (fixed[kSkipPromptByte] & kSkipPromptBit) != 0;
}
inline void SetSkipPrompt(std::span<std::uint8_t, kSummaryFixedSize> fixed, bool skip) noexcept {
  fixed[kSkipPromptByte] = static_cast<std::uint8_t>(skip ? fixed[kSkipPromptByte] | kSkipPromptBit
                                                          : fixed[kSkipPromptByte] & ~kSkipPromptBit);
}

/// What makes bytes unfit to be packed as a stub, in the order they are tested.
enum class StubFault {
  kNone,
  kNotMz,            // it does not start with "MZ"
  kTooShort,         // shorter than kMinStubSize
  kCarriesPayload,   // the marker's tag already stands at 0x30
  kMarkerBytesInUse  // bytes 0x30..0x3B are not zero
};
StubFault CheckStub(std::span<const std::uint8_t> stub) noexcept;

/// Where the stub ends: at the first part of the payload (the index counts as one).
std::int64_t StubEnd(const PayloadIndex& index, std::int32_t indexOffset) noexcept;
/// Where the installation data ends. The loader knows only offsets, so it ends where the nearest
/// part at or behind its start begins; a part at the same offset means there is none.
std::int64_t InstallationDataEnd(const PayloadIndex& index, std::int32_t indexOffset) noexcept;

}  // namespace wexo
