// Decoding and encoding of the messages file header.
#include "messages/messages_file_format.h"

#include <algorithm>

#include "storage/little_endian.h"

namespace wexo {

namespace field = message_header_field;

// Tests nothing itself: a wrong count or size comes back as it was stored, and ReadTotalSize
// refuses it afterwards.
MessageFileHeader DecodeMessageFileHeader(std::span<const std::uint8_t, kMessageFileHeaderSize> b) noexcept {
  MessageFileHeader h;
  h.Count = LoadU32LE(b.data() + field::kCount);
  h.TotalSize = LoadI32LE(b.data() + field::kTotalSize);
  h.TotalSizeNot = LoadI32LE(b.data() + field::kTotalSizeNot);
  h.TextGap = LoadU32LE(b.data() + field::kTextGap);
  // Carried over byte for byte, the code page note included, so that decoding and encoding again
  // loses nothing.
  std::copy_n(b.begin() + field::kReserved, h.Reserved.size(), h.Reserved.begin());
  return h;
}

std::array<std::uint8_t, kMessageFileHeaderSize> EncodeMessageFileHeader(
    const MessageFileHeader& h) noexcept {
  std::array<std::uint8_t, kMessageFileHeaderSize> b{};
  StoreU32LE(b.data() + field::kCount, h.Count);
  StoreI32LE(b.data() + field::kTotalSize, h.TotalSize);
  StoreI32LE(b.data() + field::kTotalSizeNot, h.TotalSizeNot);
  StoreU32LE(b.data() + field::kTextGap, h.TextGap);
  std::copy(h.Reserved.begin(), h.Reserved.end(), b.begin() + field::kReserved);
  return b;
}

}  // namespace wexo
