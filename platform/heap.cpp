// The raising form of the heap, common to both backends.
#include "platform/heap.h"

#include "platform/errors.h"

namespace wexo {

void* HeapAllocateOrRaise(std::uint64_t size) {
  void* block = HeapAllocate(size);
  if (block == nullptr) throw EOutOfMemory();
  return block;
}

}  // namespace wexo
