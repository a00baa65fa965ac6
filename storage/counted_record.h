// Counted records: a u32 byte count, that many counted strings, then raw fixed-size bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "format/wexo_layout.h"
#include "storage/block_reader.h"

namespace wexo {

/// A text on the heap in one block of L + 5 bytes (u32 L, the bytes, a NUL); the reference points
/// at the first text byte, so it reads as a NUL-terminated text. Null means no text.
using CountedText = char*;

/// Releases what reference holds, then makes it a new CountedText of length bytes from source.
/// Raises EOutOfMemory (the reference is then null).
void MakeCountedText(CountedText& reference, const std::uint8_t* source, std::uint16_t length);
/// Releases the text and sets the reference to null; null does nothing.
void FreeCountedText(CountedText& reference) noexcept;
/// The length stored in front of a CountedText.
std::uint32_t CountedTextLength(CountedText text) noexcept;

/// Where the parts of a record's bytes (those behind its byte count) lie.
struct CountedRecordWalk {
  std::uint32_t RawStart = 0;              // where the raw part begins, behind the texts
  std::optional<std::size_t> TextPastEnd;  // the first text whose length or bytes pass the end
};
/// Walks the lengths of the first strings texts of record: visit(i, text) for each text that lies
/// inside it, in order, until one does not. Reads nothing outside record.
template <typename Visit>
CountedRecordWalk WalkCountedRecord(std::span<const std::uint8_t> record, std::size_t strings,
                                    Visit&& visit) {
  wexo_counted_walk w = wexo_counted_begin(record.data(), static_cast<std::uint32_t>(record.size()));
  for (std::size_t i = 0; i < strings; ++i) {
    if (wexo_counted_next_text(&w) == 0) return {0, i};
    visit(i, record.subspan(w.text_at, w.text_length));
  }
  return {w.at, std::nullopt};
}
inline CountedRecordWalk WalkCountedRecord(std::span<const std::uint8_t> record,
                                           std::size_t strings) noexcept {
  return WalkCountedRecord(record, strings, [](std::size_t, std::span<const std::uint8_t>) {});
}

/// Reads one record: stringCount texts into texts[0..stringCount) (0 or less: none), the raw bytes
/// into the start of raw. A record whose stored sizes do not fit raises EZlibDataError; raises
/// whatever ReadFromBlock raises, and EOutOfMemory.
void ReadCountedRecord(ChunkedBlockReader& reader, CountedText* texts, std::int16_t stringCount,
                       std::span<std::uint8_t> raw);

}  // namespace wexo
