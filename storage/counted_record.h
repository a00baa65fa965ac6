// Counted records: a u32 byte count, that many counted strings, then raw fixed-size bytes.
#pragma once

#include <cstdint>
#include <span>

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
std::uint32_t CountedTextLength(const CountedText text) noexcept;

/// Reads one record: stringCount texts into texts[0..stringCount) (0 or less: none), the raw bytes
/// into the start of raw. A record whose stored sizes do not fit raises EZlibDataError; raises
/// whatever ReadFromBlock raises, and EOutOfMemory.
void ReadCountedRecord(ChunkedBlockReader& reader, CountedText* texts, std::int16_t stringCount,
                       std::span<std::uint8_t> raw);

}  // namespace wexo
