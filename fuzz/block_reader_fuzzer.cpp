// Fuzzes the chunked block reader with request sizes taken from the input: every byte it delivers
// is the block's own, a sound block is read to its end, reading past the end or through damage is
// refused with the right kind, and nothing stays allocated or open.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "fuzz/block_reference.h"
#include "fuzz/fuzz_inputs.h"
#include "storage/block_reader.h"
#include "storage/zlib_errors.h"

namespace {

using namespace wexo;

enum class Outcome { kDelivered, kDataError, kInternalError };

Outcome Read(ChunkedBlockReader& reader, std::vector<std::uint8_t>& out) {
  try {
    ReadFromBlock(reader, out.data(), static_cast<std::uint16_t>(out.size()));
    return Outcome::kDelivered;
  } catch (const EZlibDataError&) {
    return Outcome::kDataError;
  } catch (const EZlibInternalError&) {
    return Outcome::kInternalError;
  }
}

void ReadAll(ChunkedBlockReader& reader, const fuzz::BlockReference& ref,
             const std::vector<std::uint16_t>& requests) {
  std::size_t at = 0;
  for (const std::uint16_t request : requests) {
    std::vector<std::uint8_t> out(request);
    const bool within = ref.plain.size() - std::min(at, ref.plain.size()) >= request;
    switch (Read(reader, out)) {
      case Outcome::kDelivered:
        WEXO_REQUIRE(within);
        WEXO_REQUIRE(std::equal(out.begin(), out.end(), ref.plain.begin() + static_cast<std::ptrdiff_t>(at)));
        at += request;
        break;
      case Outcome::kDataError:
        WEXO_REQUIRE(request > 0);
        WEXO_REQUIRE(!ref.complete || !within);
        return;
      case Outcome::kInternalError:
        // Only a deflated block whose stream never ends soundly leads zlib to an unexpected result.
        WEXO_REQUIRE(request > 0);
        WEXO_REQUIRE(ref.deflated && !ref.complete);
        return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = fuzz::DecodeBlockReaderInput({data, size});
  const pack::Bytes file = fuzz::BlockFileFor(input.mode, input.data);
  const fuzz::BlockReference ref = fuzz::ReadBlockIndependently(file);
  if (input.mode != fuzz::BlockMode::kRaw) {
    WEXO_REQUIRE(ref.complete);
    WEXO_REQUIRE(ref.plain == input.data);
  }
  fuzz::WithBlockReader("block", file, ref,
                        [&](ChunkedBlockReader& reader) { ReadAll(reader, ref, input.requests); });
  return 0;
}
