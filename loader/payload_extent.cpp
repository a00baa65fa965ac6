// The stub check and the ends of the stub and the installation data: what the writers and the
// tool need of the payload format and the loader does not. In a file of their own, so that the
// stub links none of it (not even its unwind tables).
#include <algorithm>
#include <limits>

#include "loader/payload_format.h"

namespace wexo {

namespace {

// The installation data first.
std::array<std::int64_t, 5> PartOffsets(const PayloadIndex& index, std::int32_t indexOffset) noexcept {
  return {index.DiskDataOffset, index.ExeOffset, index.MessagesOffset, index.SetupDataOffset, indexOffset};
}

}  // namespace

StubFault CheckStub(std::span<const std::uint8_t> stub) noexcept {
  if (stub.size() < 2 || stub[0] != 'M' || stub[1] != 'Z') return StubFault::kNotMz;
  if (stub.size() < kMinStubSize) return StubFault::kTooShort;
  const auto marker = stub.subspan(kMarkerOffset, kMarkerSize);
  if (std::equal(kMarkerTag.begin(), kMarkerTag.end(), marker.begin())) return StubFault::kCarriesPayload;
  if (std::any_of(marker.begin(), marker.end(), [](std::uint8_t b) { return b != 0; }))
    return StubFault::kMarkerBytesInUse;
  return StubFault::kNone;
}

std::int64_t StubEnd(const PayloadIndex& index, std::int32_t indexOffset) noexcept {
  std::int64_t end = std::numeric_limits<std::int64_t>::max();
  for (const std::int64_t offset : PartOffsets(index, indexOffset)) {
    if (offset >= std::int64_t{kMinStubSize}) end = std::min(end, offset);
  }
  return end == std::numeric_limits<std::int64_t>::max() ? std::int64_t{kMinStubSize} : end;
}

std::int64_t InstallationDataEnd(const PayloadIndex& index, std::int32_t indexOffset) noexcept {
  const auto offsets = PartOffsets(index, indexOffset);
  std::int64_t end = std::numeric_limits<std::int64_t>::max();
  for (std::size_t i = 1; i < offsets.size(); ++i) {
    if (offsets[i] >= index.DiskDataOffset) end = std::min(end, offsets[i]);
  }
  return end == std::numeric_limits<std::int64_t>::max() ? index.DiskDataOffset : end;
}

}  // namespace wexo
