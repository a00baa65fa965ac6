// Layout of a counted record: a u32 byte count, then that many bytes: each text as a u32 length and
// its bytes, then the raw fixed-size part.
#pragma once

#include <cstdint>

#include "format/wexo_layout.h"

namespace wexo {

/// The width of the record's byte count and of each text's length.
inline constexpr std::uint32_t kCountedLengthSize = WEXO_COUNTED_LENGTH_SIZE;
/// The most bytes a record may hold behind its byte count: the reader reads it in one 16-bit request.
inline constexpr std::uint32_t kMaxCountedRecordSize = WEXO_COUNTED_RECORD_MAX;

/// The byte count a record of these texts (anything with size()) and rawSize raw bytes stores.
template <typename Texts>
std::uint64_t CountedRecordByteCount(const Texts& texts, std::uint64_t rawSize) noexcept {
  std::uint64_t count = rawSize;
  for (const auto& text : texts) count += wexo_counted_text_size(text.size());
  return count;
}

}  // namespace wexo
