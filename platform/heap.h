// The heap that payload buffers and zlib's own allocations come from.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>

namespace wexo {

/// Allocates size bytes; null when the heap refuses (never raises). size is 64-bit so that no
/// product of zlib's counts is cut short before the heap sees it.
void* HeapAllocate(std::uint64_t size) noexcept;
/// Releases a block from HeapAllocate; null does nothing.
void HeapRelease(void* block) noexcept;

/// Allocates size bytes or raises EOutOfMemory.
void* HeapAllocateOrRaise(std::uint64_t size);

struct HeapDeleter {
  void operator()(void* block) const noexcept { HeapRelease(block); }
};
/// A heap block released on every way out of its scope.
template <typename T>
using HeapPtr = std::unique_ptr<T, HeapDeleter>;

/// Allocates room for one T (value-initialised) or raises EOutOfMemory.
template <typename T>
HeapPtr<T> HeapNew() {
  static_assert(std::is_trivially_destructible_v<T>);
  return HeapPtr<T>(new (HeapAllocateOrRaise(sizeof(T))) T{});
}

/// Allocates size bytes or raises EOutOfMemory.
inline HeapPtr<std::uint8_t> HeapBytes(std::uint64_t size) {
  return HeapPtr<std::uint8_t>(static_cast<std::uint8_t*>(HeapAllocateOrRaise(size == 0 ? 1 : size)));
}

}  // namespace wexo
