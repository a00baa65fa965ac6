// Decoding and encoding of the messages file header.
#include "messages/messages_file_format.h"

#include <algorithm>

#include "storage/little_endian.h"

namespace wexo {

MessageFileHeader DecodeMessageFileHeader(const std::uint8_t* b) noexcept {
  MessageFileHeader h;
  h.Count = LoadU32LE(b);
  h.TotalSize = LoadI32LE(b + 4);
  h.TotalSizeNot = LoadI32LE(b + 8);
  h.TextGap = LoadU32LE(b + 12);
  std::copy_n(b + 16, h.Reserved.size(), h.Reserved.begin());
  return h;
}

std::array<std::uint8_t, kMessageFileHeaderSize> EncodeMessageFileHeader(const MessageFileHeader& h) noexcept {
  std::array<std::uint8_t, kMessageFileHeaderSize> b{};
  StoreU32LE(b.data(), h.Count);
  StoreI32LE(b.data() + 4, h.TotalSize);
  StoreI32LE(b.data() + 8, h.TotalSizeNot);
  StoreU32LE(b.data() + 12, h.TextGap);
  std::copy(h.Reserved.begin(), h.Reserved.end(), b.begin() + 16);
  return b;
}

}  // namespace wexo
