// The host heap: malloc, bounded as the stub's heap is.
#include "platform/heap.h"

#include <cstdlib>

#include "platform/posix/fault_hooks.h"

namespace wexo {

namespace {
// Nothing the loader holds comes near this; it keeps a request the stub's heap could never grant
// (zlib may ask for up to 4 GB) from succeeding on a host with memory overcommit.
constexpr std::uint64_t kHostHeapLimit = std::uint64_t{1} << 30;
}  // namespace

void* HeapAllocate(std::uint64_t size) noexcept {
  if (posix_hooks::RefuseAllocation()) return nullptr;
  if (size > kHostHeapLimit) return nullptr;
  void* block = std::malloc(size == 0 ? 1 : static_cast<std::size_t>(size));
  if (block != nullptr) posix_hooks::Allocated();
  return block;
}

void HeapRelease(void* block) noexcept {
  if (block == nullptr) return;
  posix_hooks::Released();
  std::free(block);
}

}  // namespace wexo
