// The zlib binding: streams prepared with our heap callbacks, and zlib results turned into errors.
#include "storage/zlib_binding.h"

#include <cstring>

#include "platform/errors.h"
#include "platform/heap.h"
#include "storage/zlib_errors.h"

namespace wexo {

void InitZStream(z_stream& stream) noexcept {
  std::memset(&stream, 0, sizeof stream);
  stream.zalloc = ZAlloc;
  stream.zfree = ZFree;
}

void StartInflate(z_stream& stream, const char* version, int recordSize) {
  const int r = CheckZResult(inflateInit_(&stream, version, recordSize));
  if (r != Z_OK) throw EZlibInternalError(r);
}

void EndInflate(z_stream& stream) {
  const int r = CheckZResult(inflateEnd(&stream));
  if (r != Z_OK) throw EZlibInternalError(r);
}

int CheckZResult(int code) {
  if (code == Z_MEM_ERROR) throw EOutOfMemory();
  return code;
}

voidpf ZAlloc(voidpf /*opaque*/, uInt items, uInt size) noexcept {
  // zlib's counts are as wide as the platform's int; their product must reach the heap uncut, so
  // that a request the heap cannot meet is refused rather than granted short.
  return HeapAllocate(std::uint64_t{items} * std::uint64_t{size});
}

void ZFree(voidpf /*opaque*/, voidpf address) noexcept { HeapRelease(address); }

}  // namespace wexo
