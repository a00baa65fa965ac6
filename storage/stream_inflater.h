// The stream inflater: one zlib stream from a bounded source into a bounded or unbounded sink.
#pragma once

#include <cstdint>

#include "platform/byte_file.h"

namespace wexo {

/// The size of each of the two buffers of one InflateStream call, and of every read it asks for.
inline constexpr std::uint16_t InflateBufferSize = 32000;

/// Places at most count bytes at the start of buffer and returns how many; 0: nothing more.
using ReadProc = std::uint16_t (*)(std::uint8_t* buffer, std::uint16_t count, void* job);
/// Takes the first count bytes of buffer and returns how many the sink accepted.
using WriteProc = std::uint16_t (*)(std::uint8_t* buffer, std::uint16_t count, void* job);

/// Sink size that leaves the sink unlimited.
inline constexpr std::int32_t kUnlimitedSink = -1;

/// The context of JobRead and JobWrite. Source and Sink are a ByteFile* or the address of the next
/// memory byte.
struct InflateJob {
  void* Source;
  void* Sink;
  std::int32_t SourceLeft;
  std::int32_t SinkLeft;  // kUnlimitedSink is never lowered
  bool SourceIsFile;
  bool SinkIsFile;
};

/// What zlib said when it refused the stream, for a caller that reports where the damage lies.
struct InflateRefusal {
  int Code = 0;                   // zlib's result: Z_DATA_ERROR for damage and a wrong trailer
  const char* Message = nullptr;  // zlib's own text, when it gave one
  std::uint16_t InputLeft = 0;    // bytes of the latest read that inflate had not consumed
};

/// Inflates through readProc and writeProc. True when the stream ended and all was written (adler
/// then holds the Adler-32 of the written bytes); false when the sink took fewer bytes than
/// offered. Raises EZlibDataError, EZlibInternalError, EOutOfMemory or EInOutError; before either
/// zlib kind it fills refusal, when one is given.
bool InflateStream(ReadProc readProc, WriteProc writeProc, void* job, std::uint32_t& adler,
                   InflateRefusal* refusal = nullptr);
/// The part of count that a side with left bytes to go moves (a sink of kUnlimitedSink: all of it):
/// the one bound of JobRead, JobWrite and every transfer that keeps an InflateJob's counts.
constexpr std::uint16_t BoundedCount(std::int32_t left, std::uint16_t count) noexcept {
  return left != kUnlimitedSink && left < count ? static_cast<std::uint16_t>(left) : count;
}
std::uint16_t JobRead(std::uint8_t* buffer, std::uint16_t count, void* job);
std::uint16_t JobWrite(std::uint8_t* buffer, std::uint16_t count, void* job);
/// The Adler-32 register after count more bytes: the value zlib's adler32 gives, with wide vector
/// sums where the processor has them (the inflater's own checksum pass must not slow extraction).
std::uint32_t Adler32Update(std::uint32_t adler, const std::uint8_t* data, std::uint16_t count) noexcept;
/// The forms Adler32Update chooses from: zlib's byte loop, on x86 the SSE2 sums, which only a
/// processor with SSE2 may run, and on x86-64 the same sums with AVX2, 32 bytes at a time.
std::uint32_t Adler32Plain(std::uint32_t adler, const std::uint8_t* data, std::uint16_t count) noexcept;
#if defined(__x86_64__) || defined(__i386__)
#define WEXO_ADLER32_SSE2 1
std::uint32_t Adler32Sse2(std::uint32_t adler, const std::uint8_t* data, std::uint16_t count) noexcept;
#endif
#if defined(__x86_64__)
#define WEXO_ADLER32_AVX2 1
std::uint32_t Adler32Avx2(std::uint32_t adler, const std::uint8_t* data, std::uint16_t count) noexcept;
#endif
/// Where InflateSection reads: an open byte file from its position, or memory; Size bytes at most.
struct InflateSource {
  static InflateSource File(ByteFile& file, std::int32_t size) noexcept { return {&file, size, true}; }
  static InflateSource Memory(const std::uint8_t* bytes, std::int32_t size) noexcept {
    // The job's cursor is untyped; the source side is only ever read through it.
    return {const_cast<std::uint8_t*>(bytes), size, false};
  }
  void* Where;
  std::int32_t Size;
  bool IsFile;
};

/// Where InflateSection writes: an open byte file at its position, or memory; Size bytes at most,
/// or any number for kUnlimitedSink.
struct InflateSink {
  static InflateSink File(ByteFile& file, std::int32_t size) noexcept { return {&file, size, true}; }
  static InflateSink Memory(std::uint8_t* bytes, std::int32_t size) noexcept { return {bytes, size, false}; }
  void* Where;
  std::int32_t Size;
  bool IsFile;
};

/// InflateStream over an InflateJob built from source and sink. A negative source size, or a sink
/// size below -1, raises EZlibDataError before anything is read or written.
bool InflateSection(const InflateSource& source, const InflateSink& sink, std::uint32_t& adler);

}  // namespace wexo
