// Counted records read from a block reader, their strings made into counted texts on the heap.
#include "storage/counted_record.h"

#include <cstring>

#include "platform/heap.h"
#include "storage/counted_record_format.h"
#include "storage/little_endian.h"
#include "storage/zlib_errors.h"

namespace wexo {

void MakeCountedText(CountedText& reference, const std::uint8_t* source, std::uint16_t length) {
  FreeCountedText(reference);
  auto* block =
      static_cast<std::uint8_t*>(HeapAllocateOrRaise(std::uint64_t{kCountedLengthSize} + length + 1));
  StoreU32LE(block, length);
  if (length > 0) std::memcpy(block + kCountedLengthSize, source, length);
  block[kCountedLengthSize + length] = 0;
  reference = reinterpret_cast<char*>(block + kCountedLengthSize);
}

void FreeCountedText(CountedText& reference) noexcept {
  if (reference == nullptr) return;
  HeapRelease(reference - kCountedLengthSize);
  reference = nullptr;
}

std::uint32_t CountedTextLength(CountedText text) noexcept {
  return LoadU32LE(reinterpret_cast<const std::uint8_t*>(text) - kCountedLengthSize);
}

void ReadCountedRecord(ChunkedBlockReader& reader, CountedText* texts, std::int16_t stringCount,
                       std::span<std::uint8_t> raw) {
  std::uint8_t countBytes[kCountedLengthSize];
  ReadFromBlock(reader, countBytes, kCountedLengthSize);
  const std::uint32_t byteCount = LoadU32LE(countBytes);
  if (!wexo_counted_byte_count_fits(byteCount)) throw EZlibDataError();
  const HeapPtr<std::uint8_t> work = HeapBytes(byteCount);
  ReadFromBlock(reader, work.get(), static_cast<std::uint16_t>(byteCount));
  const std::span<const std::uint8_t> record(work.get(), byteCount);

  const std::size_t strings = stringCount > 0 ? static_cast<std::size_t>(stringCount) : 0;
  // The lengths are walked once before any text is made, so that a record whose sizes do not fit
  // is refused with the destination untouched and nothing read outside the record.
  const CountedRecordWalk walk = WalkCountedRecord(record, strings);
  if (walk.TextPastEnd) throw EZlibDataError();
  const std::uint32_t rawStart = walk.RawStart;
  if (byteCount - rawStart > raw.size()) throw EZlibDataError();

  WalkCountedRecord(record, strings, [texts](std::size_t i, std::span<const std::uint8_t> text) {
    // The destination counts as uninitialised: what a reference held before is dropped, not freed.
    texts[i] = nullptr;
    MakeCountedText(texts[i], text.data(), static_cast<std::uint16_t>(text.size()));
  });
  if (byteCount > rawStart) std::memcpy(raw.data(), record.data() + rawStart, byteCount - rawStart);
}

}  // namespace wexo
