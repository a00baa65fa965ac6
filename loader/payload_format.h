// Layout of the payload records the loader reads from its own file: the marker in the DOS header,
// the index it points to, the setup data signature and the summary record; and what follows from
// the index about where the stub and the installation data end.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "format/wexo_layout.h"
#include "storage/little_endian.h"

namespace wexo {

inline constexpr std::int32_t kMarkerOffset = WEXO_MARKER_OFFSET;
inline constexpr std::uint32_t kMarkerSize = WEXO_MARKER_SIZE;
inline constexpr std::uint32_t kIndexSize = WEXO_INDEX_SIZE;
inline constexpr std::array<std::uint8_t, WEXO_MARKER_TAG_SIZE> kMarkerTag{WEXO_MARKER_TAG_BYTES};
inline constexpr std::array<std::uint8_t, WEXO_SIGNATURE_SIZE> kIndexSignature{WEXO_INDEX_SIGNATURE_BYTES};
inline constexpr std::array<std::uint8_t, WEXO_SIGNATURE_SIZE> kSetupDataSignature{
    WEXO_SETUP_DATA_SIGNATURE_BYTES};

/// Where the marker's fields lie, from the marker's start.
namespace marker_field {
inline constexpr std::uint32_t kTag = WEXO_MARKER_TAG;
inline constexpr std::uint32_t kIndexOffset = WEXO_MARKER_INDEX_OFFSET;
inline constexpr std::uint32_t kIndexOffsetNot = WEXO_MARKER_INDEX_OFFSET_NOT;
}  // namespace marker_field

/// Where the index's fields lie, from the index's start: the signature, then eight 32-bit fields.
namespace index_field {
inline constexpr std::uint32_t kSignature = WEXO_INDEX_SIGNATURE;
inline constexpr std::uint32_t kTotalSize = WEXO_INDEX_TOTAL_SIZE;
inline constexpr std::uint32_t kExeOffset = WEXO_INDEX_EXE_OFFSET;
inline constexpr std::uint32_t kExeCompressedSize = WEXO_INDEX_EXE_COMPRESSED_SIZE;
inline constexpr std::uint32_t kExeSize = WEXO_INDEX_EXE_SIZE;
inline constexpr std::uint32_t kExeAdler32 = WEXO_INDEX_EXE_ADLER32;
inline constexpr std::uint32_t kMessagesOffset = WEXO_INDEX_MESSAGES_OFFSET;
inline constexpr std::uint32_t kSetupDataOffset = WEXO_INDEX_SETUP_DATA_OFFSET;
inline constexpr std::uint32_t kDiskDataOffset = WEXO_INDEX_DISK_DATA_OFFSET;
}  // namespace index_field
static_assert(kIndexSize == index_field::kDiskDataOffset + 4);

/// The summary record: seven counted texts, then 53 fixed bytes; byte 50 holds the skip-prompt bit.
inline constexpr std::int16_t kSummaryTextCount = WEXO_SUMMARY_TEXT_COUNT;
inline constexpr std::size_t kSummaryFixedSize = WEXO_SUMMARY_FIXED_SIZE;
inline constexpr std::size_t kSkipPromptByte = WEXO_SKIP_PROMPT_BYTE;
inline constexpr std::uint8_t kSkipPromptBit = WEXO_SKIP_PROMPT_BIT;

/// A stub holds a whole DOS header: the marker's twelve bytes at 0x30 and the offset of the new
/// header at 0x3C, which Windows needs to run the image.
inline constexpr std::size_t kMinStubSize = WEXO_DOS_HEADER_SIZE;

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

/// Where the stub ends: at the first part of the payload (the index counts as one). An offset
/// inside the DOS header (a negative one among them) cannot be where a stub ends and is passed over;
/// with none left, the stub is the DOS header alone.
std::int64_t StubEnd(const PayloadIndex& index, std::int32_t indexOffset) noexcept;
/// Where the installation data ends. The loader knows only offsets, so it ends where the nearest
/// part at or behind its start begins; a part at the same offset means there is none.
std::int64_t InstallationDataEnd(const PayloadIndex& index, std::int32_t indexOffset) noexcept;

}  // namespace wexo
