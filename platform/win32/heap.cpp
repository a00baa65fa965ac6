// The Win32 heap: moveable global blocks, locked for as long as they are in use.
#include <windows.h>

#include <cstdint>
#include <limits>

#include "platform/heap.h"

namespace wexo {

void* HeapAllocate(std::uint64_t size) noexcept {
  // On i686 a SIZE_T cannot count every product of zlib's counts; such a request is refused whole.
  if constexpr (sizeof(SIZE_T) < sizeof(size)) {
    if (size > std::numeric_limits<SIZE_T>::max()) return nullptr;
  }
  // A block of 0 bytes would come back discarded, and a discarded block cannot be locked.
  const HGLOBAL block = ::GlobalAlloc(GMEM_MOVEABLE, size == 0 ? 1 : static_cast<SIZE_T>(size));
  if (block == nullptr) return nullptr;
  void* address = ::GlobalLock(block);
  if (address == nullptr) ::GlobalFree(block);
  return address;
}

void HeapRelease(void* address) noexcept {
  if (address == nullptr) return;
  const HGLOBAL block = ::GlobalHandle(address);
  if (block == nullptr) return;
  ::GlobalUnlock(block);
  ::GlobalFree(block);
}

}  // namespace wexo
