// Fuzzes the counted record reader with string counts and raw areas taken from the input: a record
// that fits is read exactly and leaves the reader right behind it, one that does not is refused as
// damaged, nothing is written outside the destination, and every block is released.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "fuzz/block_reference.h"
#include "fuzz/fuzz_inputs.h"
#include "storage/counted_record.h"
#include "storage/zlib_errors.h"

namespace {

using namespace wexo;

constexpr std::uint8_t kUntouched = 0xA5;
constexpr std::uint32_t kMaxRecordSize = 65535;

// Stands in every reference before the read: a reader that released it instead of dropping it
// would free memory that no heap handed out, which AddressSanitizer reports.
char gNotAText[8];
char* const kNotAText = gNotAText + 4;

struct ExpectedRecord {
  std::uint32_t byteCount = 0;
  std::vector<std::vector<std::uint8_t>> texts;
  std::vector<std::uint8_t> raw;
};

// The record as the plain bytes hold it; none when its sizes do not fit.
std::optional<ExpectedRecord> ParseRecord(std::span<const std::uint8_t> plain, std::size_t strings,
                                          std::size_t rawSize) {
  ExpectedRecord r;
  r.byteCount = LoadU32LE(plain.data());
  if (r.byteCount > kMaxRecordSize) return std::nullopt;
  const auto record = plain.subspan(4, r.byteCount);
  std::size_t at = 0;
  for (std::size_t i = 0; i < strings; ++i) {
    if (record.size() - at < 4) return std::nullopt;
    const std::uint32_t length = LoadU32LE(record.data() + at);
    at += 4;
    if (length > record.size() - at) return std::nullopt;
    r.texts.emplace_back(record.begin() + static_cast<std::ptrdiff_t>(at),
                         record.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  }
  if (record.size() - at > rawSize) return std::nullopt;
  r.raw.assign(record.begin() + static_cast<std::ptrdiff_t>(at), record.end());
  return r;
}

enum class Outcome { kRead, kDataError, kInternalError };

template <typename Call>
Outcome Run(Call&& call) {
  try {
    call();
    return Outcome::kRead;
  } catch (const EZlibDataError&) {
    return Outcome::kDataError;
  } catch (const EZlibInternalError&) {
    return Outcome::kInternalError;
  }
}

void CheckRecord(ChunkedBlockReader& reader, const fuzz::BlockReference& ref, std::int16_t stringCount,
                 std::uint8_t rawSize) {
  const std::size_t strings = stringCount > 0 ? static_cast<std::size_t>(stringCount) : 0;
  // Exactly as many references and raw bytes as the reader is told of, so any write past them is
  // reported.
  std::vector<CountedText> texts(strings, kNotAText);
  std::vector<std::uint8_t> raw(rawSize, kUntouched);
  const Outcome outcome = Run([&] { ReadCountedRecord(reader, texts.data(), stringCount, raw); });

  const bool countAvailable = ref.plain.size() >= 4;
  const std::uint32_t byteCount = countAvailable ? LoadU32LE(ref.plain.data()) : 0;
  std::optional<ExpectedRecord> expected;
  if (countAvailable && ref.plain.size() - 4 >= byteCount)
    expected = ParseRecord(ref.plain, strings, rawSize);

  switch (outcome) {
    case Outcome::kRead: {
      WEXO_REQUIRE(expected.has_value());
      for (std::size_t i = 0; i < strings; ++i) {
        const auto& want = expected->texts[i];
        WEXO_REQUIRE(texts[i] != nullptr && texts[i] != kNotAText);
        WEXO_REQUIRE(CountedTextLength(texts[i]) == want.size());
        WEXO_REQUIRE(std::equal(want.begin(), want.end(), reinterpret_cast<const std::uint8_t*>(texts[i])));
        WEXO_REQUIRE(texts[i][want.size()] == '\0');
      }
      WEXO_REQUIRE(std::equal(expected->raw.begin(), expected->raw.end(), raw.begin()));
      WEXO_REQUIRE(std::all_of(raw.begin() + static_cast<std::ptrdiff_t>(expected->raw.size()), raw.end(),
                               [](std::uint8_t b) { return b == kUntouched; }));
      // The reader stands right behind the record.
      const std::size_t next = 4 + std::size_t{byteCount};
      if (next < ref.plain.size()) {
        std::uint8_t b = 0;
        WEXO_REQUIRE(Run([&] { ReadFromBlock(reader, &b, 1); }) == Outcome::kRead);
        WEXO_REQUIRE(b == ref.plain[next]);
      }
      break;
    }
    case Outcome::kDataError:
      // A damaged block may fail a read early, even one whose own bytes are intact.
      WEXO_REQUIRE(!ref.complete || !expected.has_value());
      break;
    case Outcome::kInternalError:
      WEXO_REQUIRE(ref.deflated && !ref.complete);
      break;
  }
  for (auto& text : texts) {
    if (text != kNotAText) FreeCountedText(text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = fuzz::DecodeCountedRecordInput({data, size});
  const pack::Bytes file = fuzz::BlockFileFor(input.mode, input.data);
  const fuzz::BlockReference ref = fuzz::ReadBlockIndependently(file);
  fuzz::WithBlockReader("record", file, ref, [&](ChunkedBlockReader& reader) {
    CheckRecord(reader, ref, input.stringCount, input.rawSize);
  });
  return 0;
}
