// Layout of the messages file: a signature, a 24-byte header, 148 entry sizes, a gap and the texts.
#pragma once

#include <array>
#include <cstdint>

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

struct MessageFileHeader {
  std::uint32_t Count = 0;        // must be MessageCount
  std::int32_t TotalSize = 0;     // the whole file from its signature on
  std::int32_t TotalSizeNot = 0;  // complement of TotalSize
  std::uint32_t TextGap = 0;      // bytes between the entry sizes and the first text
  std::array<std::uint8_t, 8> Reserved{};
};

MessageFileHeader DecodeMessageFileHeader(const std::uint8_t* b) noexcept;
std::array<std::uint8_t, kMessageFileHeaderSize> EncodeMessageFileHeader(const MessageFileHeader& h) noexcept;

}  // namespace wexo
