// Decoding and encoding of the payload marker and index.
#include "loader/payload_format.h"

#include <algorithm>

namespace wexo {

PayloadMarker DecodeMarker(const std::uint8_t* b) noexcept {
  PayloadMarker m;
  std::copy_n(b, m.Tag.size(), m.Tag.begin());
  m.IndexOffset = LoadI32LE(b + 4);
  m.IndexOffsetNot = LoadI32LE(b + 8);
  return m;
}

std::array<std::uint8_t, kMarkerSize> EncodeMarker(const PayloadMarker& m) noexcept {
  std::array<std::uint8_t, kMarkerSize> b{};
  std::copy(m.Tag.begin(), m.Tag.end(), b.begin());
  StoreI32LE(b.data() + 4, m.IndexOffset);
  StoreI32LE(b.data() + 8, m.IndexOffsetNot);
  return b;
}

PayloadIndex DecodeIndex(const std::uint8_t* b) noexcept {
  PayloadIndex x;
  std::copy_n(b, x.Signature.size(), x.Signature.begin());
  std::int32_t* fields[] = {&x.TotalSize,      &x.ExeOffset,       &x.ExeCompressedSize, &x.ExeSize,
                            &x.ExeAdler32,     &x.MessagesOffset,  &x.SetupDataOffset,   &x.DiskDataOffset};
  for (std::size_t i = 0; i < 8; ++i) *fields[i] = LoadI32LE(b + 12 + 4 * i);
  return x;
}

std::array<std::uint8_t, kIndexSize> EncodeIndex(const PayloadIndex& x) noexcept {
  std::array<std::uint8_t, kIndexSize> b{};
  std::copy(x.Signature.begin(), x.Signature.end(), b.begin());
  const std::int32_t fields[] = {x.TotalSize,  x.ExeOffset,      x.ExeCompressedSize, x.ExeSize,
                                 x.ExeAdler32, x.MessagesOffset, x.SetupDataOffset,   x.DiskDataOffset};
  for (std::size_t i = 0; i < 8; ++i) StoreI32LE(b.data() + 12 + 4 * i, fields[i]);
  return b;
}

}  // namespace wexo
