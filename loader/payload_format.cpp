// Decoding and encoding of the payload marker and index.
#include "loader/payload_format.h"

#include <algorithm>

namespace wexo {

namespace {

// Field order of the index behind its signature, shared by the decoder and the encoder.
template <typename Index>
auto IndexFields(Index& x) noexcept {
  // The pointers lead into x, so they are good only while x lives. A const index yields pointers
  // to const, which lets the encoder share this list.
  return std::array{&x.TotalSize,  &x.ExeOffset,      &x.ExeCompressedSize, &x.ExeSize,
                    &x.ExeAdler32, &x.MessagesOffset, &x.SetupDataOffset,   &x.DiskDataOffset};
}
static_assert(index_field::kTotalSize == 12 && index_field::kDiskDataOffset == 12 + 7 * 4,
              "the eight fields follow the signature in IndexFields' order");

}  // namespace

// Decodes only: neither the tag nor the agreement of the two offsets is tested here.
PayloadMarker DecodeMarker(std::span<const std::uint8_t, kMarkerSize> b) noexcept {
  PayloadMarker m;
  std::copy_n(b.begin() + marker_field::kTag, m.Tag.size(), m.Tag.begin());
  m.IndexOffset = LoadI32LE(b.data() + marker_field::kIndexOffset);
  m.IndexOffsetNot = LoadI32LE(b.data() + marker_field::kIndexOffsetNot);
  return m;
}

// IndexOffsetNot is stored as given and not derived from IndexOffset, so the caller sets both.
std::array<std::uint8_t, kMarkerSize> EncodeMarker(const PayloadMarker& m) noexcept {
  std::array<std::uint8_t, kMarkerSize> b{};
  std::copy(m.Tag.begin(), m.Tag.end(), b.begin() + marker_field::kTag);
  StoreI32LE(b.data() + marker_field::kIndexOffset, m.IndexOffset);
  StoreI32LE(b.data() + marker_field::kIndexOffsetNot, m.IndexOffsetNot);
  return b;
}

// Signature and offsets come back unjudged; checking them is left to the caller.
PayloadIndex DecodeIndex(std::span<const std::uint8_t, kIndexSize> b) noexcept {
  PayloadIndex x;
  std::copy_n(b.begin() + index_field::kSignature, x.Signature.size(), x.Signature.begin());
  std::uint32_t at = index_field::kTotalSize;
  // The fields are read at 12, 16 and so on up to 40, which ends at 44, the whole of kIndexSize.
  for (std::int32_t* field : IndexFields(x)) {
    *field = LoadI32LE(b.data() + at);
    at += 4;
  }
  return x;
}

// The signature is taken from x, so a default PayloadIndex is written with a zero one.
std::array<std::uint8_t, kIndexSize> EncodeIndex(const PayloadIndex& x) noexcept {
  std::array<std::uint8_t, kIndexSize> b{};
  std::copy(x.Signature.begin(), x.Signature.end(), b.begin() + index_field::kSignature);
  std::uint32_t at = index_field::kTotalSize;
  for (const std::int32_t* field : IndexFields(x)) {
    StoreI32LE(b.data() + at, *field);
    at += 4;
  }
  return b;
}

}  // namespace wexo
