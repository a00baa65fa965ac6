// The thin layer between zlib and the rest of the system: stream preparation with our own
// allocation callbacks, and the one place where zlib result codes become errors.
#pragma once

#include <zlib.h>

namespace wexo {

/// The zlib release the binding is written against; inflateInit_ checks only its major number.
inline constexpr const char* kZlibVersion = "1.1.3";

/// Zeroes the whole record and installs ZAlloc and ZFree; opaque stays null.
void InitZStream(z_stream& stream) noexcept;
/// inflateInit_ with kZlibVersion and the linked zlib's record size; the result passed through
/// CheckZResult, any other nonzero result raised as EZlibInternalError. The two parameters exist so
/// that a disagreeing caller can be shown; every user passes none.
void StartInflate(z_stream& stream, const char* version = kZlibVersion,
                  int recordSize = static_cast<int>(sizeof(z_stream)));
/// inflateEnd with its result examined: EOutOfMemory for Z_MEM_ERROR, EZlibInternalError for any
/// other nonzero result.
void EndInflate(z_stream& stream);
/// Raises EOutOfMemory for Z_MEM_ERROR; returns any other code unchanged.
int CheckZResult(int code);
/// zlib's allocation callback: items × size bytes (formed in 64 bits) from the heap, or null.
voidpf ZAlloc(voidpf opaque, uInt items, uInt size) noexcept;
/// zlib's release callback; null does nothing.
void ZFree(voidpf opaque, voidpf address) noexcept;

}  // namespace wexo
