// The host heap: malloc, with a counter that tests use to refuse a chosen allocation.
#include <cstdlib>

#include "platform/heap.h"
#include "platform/host/fault_injection.h"
#include "platform/host/fault_state.h"

namespace wexo {

namespace {
// Nothing the loader holds comes near this; it keeps a request the stub's heap could never grant
// (zlib may ask for up to 4 GB) from succeeding on a host with memory overcommit.
constexpr std::uint64_t kHostHeapLimit = std::uint64_t{1} << 30;
}  // namespace

void* HeapAllocate(std::uint64_t size) noexcept {
  auto& s = host::Faults();
  ++s.allocations;
  if (s.refuseAllocation != 0 && s.allocations == s.refuseAllocation) return nullptr;
  if (size > kHostHeapLimit) return nullptr;
  void* block = std::malloc(size == 0 ? 1 : static_cast<std::size_t>(size));
  if (block != nullptr) ++s.liveAllocations;
  return block;
}

void HeapRelease(void* block) noexcept {
  if (block == nullptr) return;
  --host::Faults().liveAllocations;
  std::free(block);
}

}  // namespace wexo
