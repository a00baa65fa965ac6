// Layout of the messages file: a signature, a 24-byte header, 148 entry sizes, a gap and the texts.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "messages/message_table.h"

namespace wexo {

inline constexpr std::array<std::uint8_t, 12> kMessagesSignature{'m', '1', '.', '2', '.', '0',
                                                                 '-', '-', '-', '-', '-', 0x1A};
inline constexpr std::uint32_t kMessageFileHeaderOffset = 12;
inline constexpr std::uint32_t kMessageFileHeaderSize = 24;
inline constexpr std::uint32_t kEntrySizesOffset = 36;
inline constexpr std::uint32_t kTextsOffset = kEntrySizesOffset + 2 * MessageCount;  // 332, before TextGap
inline constexpr std::int32_t kMaxMessagesFileSize = 65528;
static_assert(kTextsOffset == 332);

/// Where the header's fields lie, from the header's start.
namespace message_header_field {
inline constexpr std::uint32_t kCount = 0;
inline constexpr std::uint32_t kTotalSize = 4;
inline constexpr std::uint32_t kTotalSizeNot = 8;
inline constexpr std::uint32_t kTextGap = 12;
inline constexpr std::uint32_t kReserved = 16;
}  // namespace message_header_field
static_assert(kMessageFileHeaderOffset + kMessageFileHeaderSize == kEntrySizesOffset);

/// The tool's note of the code page the texts are written in: "CP" and the code page as a u16, in
/// the first four reserved bytes of the header, which the loader never reads. Offsets from the
/// file's start.
inline constexpr std::uint32_t kCodePageNoteOffset =
    kMessageFileHeaderOffset + message_header_field::kReserved;
inline constexpr std::array<std::uint8_t, 2> kCodePageNoteTag{'C', 'P'};
inline constexpr std::uint32_t kCodePageNoteSize = 4;

struct MessageFileHeader {
  std::uint32_t Count = 0;        // must be MessageCount
  std::int32_t TotalSize = 0;     // the whole file from its signature on
  std::int32_t TotalSizeNot = 0;  // complement of TotalSize
  std::uint32_t TextGap = 0;      // bytes between the entry sizes and the first text
  std::array<std::uint8_t, 8> Reserved{};
};

MessageFileHeader DecodeMessageFileHeader(std::span<const std::uint8_t, kMessageFileHeaderSize> b) noexcept;
std::array<std::uint8_t, kMessageFileHeaderSize> EncodeMessageFileHeader(const MessageFileHeader& h) noexcept;

/// The entry of a text of this many bytes: the text, its NUL, zero fill to a multiple of 4. An entry
/// size above 65535 cannot be stored.
inline constexpr std::uint64_t MessageEntrySize(std::uint64_t textLength) noexcept {
  return (textLength + 1 + 3) / 4 * 4;
}
/// The TotalSize of a file of these texts (anything with size()) behind a gap of textGap bytes.
template <typename Texts>
constexpr std::uint64_t MessagesFileSize(const Texts& texts, std::uint32_t textGap) noexcept {
  std::uint64_t size = std::uint64_t{kTextsOffset} + textGap;
  for (const auto& text : texts) size += MessageEntrySize(text.size());
  return size;
}

}  // namespace wexo
