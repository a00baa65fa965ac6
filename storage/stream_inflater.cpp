// The stream inflater: one zlib stream moved through two 32000-byte buffers, with the Adler-32 of
// what the sink took.
#include "storage/stream_inflater.h"

#include <zlib.h>

#include <cstring>

#if defined(WEXO_ADLER32_SSE2)
#include <emmintrin.h>
#endif
#if defined(WEXO_ADLER32_AVX2)
#include <immintrin.h>
#endif

#include "platform/byte_file.h"
#include "platform/cpu.h"
#include "platform/heap.h"
#include "storage/zlib_binding.h"
#include "storage/zlib_errors.h"

namespace wexo {

namespace {

// The last four bytes the stream consumed, oldest first; at the stream's end its Adler-32 trailer,
// which may have arrived split over two reads.
class LastFourBytes {
 public:
  void Push(const std::uint8_t* data, std::size_t count) noexcept {
    if (count >= 4) {
      std::memcpy(bytes_, data + count - 4, 4);
    } else {
      std::memmove(bytes_, bytes_ + count, 4 - count);
      std::memcpy(bytes_ + 4 - count, data, count);
    }
  }
  std::uint32_t BigEndian() const noexcept {
    return std::uint32_t{bytes_[0]} << 24 | std::uint32_t{bytes_[1]} << 16 | std::uint32_t{bytes_[2]} << 8 |
           bytes_[3];
  }

 private:
  std::uint8_t bytes_[4]{};
};

// The text zlib gives for a wrong trailer when it compares the trailer itself.
constexpr char kIncorrectDataCheck[] = "incorrect data check";

// Out of the loop's way: only a refused stream comes here, and the stub never asks for the details.
[[noreturn]] __attribute__((noinline, cold)) void Refuse(int code, const char* message,
                                                         const z_stream& stream, InflateRefusal* refusal) {
  if (refusal != nullptr) *refusal = {code, message, static_cast<std::uint16_t>(stream.avail_in)};
  if (code == Z_DATA_ERROR) throw EZlibDataError();
  throw EZlibInternalError(code);
}

// The inflate loop proper; false as soon as the sink takes less than it was offered.
bool RunInflateLoop(z_stream& stream, std::uint8_t* input, std::uint8_t* output, ReadProc readProc,
                    WriteProc writeProc, void* job, std::uint32_t& checksum, InflateRefusal* refusal) {
  bool dry = false;
  std::uint16_t held = 0;  // read into input by the latest read
  LastFourBytes trailer;
  // zlib's totals would count the whole stream. Cleared before each round, total_out is exactly
  // what this inflate call produced (at most 32000, so it fits the write's 16-bit count), and
  // neither total can wrap in a stream past 4 GB where zlib's uLong has 32 bits.
  for (;;) {
    if (stream.avail_in == 0) {
      trailer.Push(input, held);  // all of it consumed
      held = 0;
      stream.next_in = input;
      stream.total_in = 0;
      if (!dry) {
        held = readProc(input, InflateBufferSize, job);
        stream.avail_in = held;
        dry = held == 0;
      }
    }
    stream.next_out = output;
    stream.avail_out = InflateBufferSize;
    stream.total_out = 0;
    const int r = CheckZResult(inflate(&stream, dry ? Z_FINISH : Z_NO_FLUSH));
    if (r != Z_OK && r != Z_STREAM_END) Refuse(r, stream.msg, stream, refusal);
    const auto produced = static_cast<std::uint16_t>(stream.total_out);
    const std::uint32_t sum = produced > 0 ? Adler32Update(checksum, output, produced) : checksum;
    if (r == Z_STREAM_END) {
      // zlib's own check is off (see InflateStream), so the trailer is compared here, before the
      // last output goes out, just as zlib would have refused it.
      trailer.Push(input, held - stream.avail_in);
      if (trailer.BigEndian() != sum) Refuse(Z_DATA_ERROR, kIncorrectDataCheck, stream, refusal);
    }
    if (produced > 0 && writeProc(output, produced, job) != produced) return false;
    checksum = sum;
    if (r == Z_STREAM_END) return true;
  }
}

InflateJob& JobOf(void* job) noexcept { return *static_cast<InflateJob*>(job); }

}  // namespace

std::uint32_t Adler32Plain(std::uint32_t adler, const std::uint8_t* data, std::uint16_t count) noexcept {
  return static_cast<std::uint32_t>(adler32(adler, data, count));
}

#if defined(WEXO_ADLER32_SSE2)
// Built for processors without SSE2 (i686): only this function uses it, and only after the check.
// Windows keeps the stack aligned to 4 bytes only, and spilled vectors need 16.
#if defined(__SSE2__)
#define WEXO_SSE2_FUNCTION
#else
#define WEXO_SSE2_FUNCTION __attribute__((target("sse2"), force_align_arg_pointer))
#endif

namespace {

// zlib's byte loop is one long chain of additions and would cost several percent of an
// extraction. Over n bytes, s1 grows by their sum and s2 by n * s1 plus the sum of each byte
// weighted by its distance from the end. The vector forms take the bytes a block at a time and
// hand over, as totals of their lanes: the sum of the blocks' bytes, the sum of that running total
// as it stood before each block, and each byte times its weight within its block. The rest is
// plain code: the totals folded in, the bytes past the last whole block, and one reduction, which
// suffices since in 64 bits nothing can overflow within 65535 bytes.
std::uint32_t FinishSums(std::uint32_t adler, const std::uint8_t* data, std::uint16_t count,
                         std::size_t block, std::uint64_t sum, std::uint64_t sumBefore,
                         std::uint64_t weighted) noexcept {
  constexpr std::uint32_t kBase = 65521;
  std::uint64_t s1 = adler & 0xFFFF;
  std::uint64_t s2 = adler >> 16;
  const std::size_t blocks = count / block;
  s2 += block * blocks * s1 + block * sumBefore + weighted;
  s1 += sum;
  for (std::size_t i = blocks * block; i < count; ++i) {
    s1 += data[i];
    s2 += s1;
  }
  return static_cast<std::uint32_t>((s2 % kBase) << 16 | (s1 % kBase));
}

WEXO_SSE2_FUNCTION std::uint32_t WideSums(std::uint32_t adler, const std::uint8_t* data,
                                          std::uint16_t count) noexcept {
  const __m128i zero = _mm_setzero_si128();
  const __m128i weightsLow = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
  const __m128i weightsHigh = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  __m128i sum = zero;        // two 64-bit halves
  __m128i sumBefore = zero;  // two 64-bit halves
  __m128i weighted = zero;   // four 32-bit lanes
  for (std::size_t k = 0; k < count / 16u; ++k) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * k));
    sumBefore = _mm_add_epi64(sumBefore, sum);
    sum = _mm_add_epi64(sum, _mm_sad_epu8(v, zero));
    weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), weightsLow));
    weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), weightsHigh));
  }
  std::uint64_t sums[2], before[2];
  std::uint32_t lanes[4];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(sums), sum);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(before), sumBefore);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), weighted);
  return FinishSums(adler, data, count, 16, sums[0] + sums[1], before[0] + before[1],
                    std::uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3]);
}

}  // namespace

std::uint32_t Adler32Sse2(std::uint32_t adler, const std::uint8_t* data, std::uint16_t count) noexcept {
  return WideSums(adler, data, count);
}
#endif

#if defined(WEXO_ADLER32_AVX2)
namespace {

// WideSums over blocks of 32 bytes: half the instructions per byte, which a stub's second pass
// over the extracted program feels at every size.
__attribute__((target("avx2"))) std::uint32_t WiderSums(std::uint32_t adler, const std::uint8_t* data,
                                                        std::uint16_t count) noexcept {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i weightsLow =
      _mm256_setr_epi16(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17);
  const __m256i weightsHigh = _mm256_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
  __m256i sum = zero;        // four 64-bit lanes
  __m256i sumBefore = zero;  // four 64-bit lanes
  __m256i weighted = zero;   // eight 32-bit lanes
  for (std::size_t k = 0; k < count / 32u; ++k) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + 32 * k));
    sumBefore = _mm256_add_epi64(sumBefore, sum);
    sum = _mm256_add_epi64(sum, _mm256_sad_epu8(v, zero));
    const __m256i low = _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v));
    const __m256i high = _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1));
    weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(low, weightsLow));
    weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(high, weightsHigh));
  }
  std::uint64_t sums[4], before[4];
  std::uint32_t lanes[8];
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums), sum);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(before), sumBefore);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), weighted);
  std::uint64_t laneTotal = 0;
  for (const std::uint32_t lane : lanes) laneTotal += lane;
  return FinishSums(adler, data, count, 32, sums[0] + sums[1] + sums[2] + sums[3],
                    before[0] + before[1] + before[2] + before[3], laneTotal);
}

}  // namespace

std::uint32_t Adler32Avx2(std::uint32_t adler, const std::uint8_t* data, std::uint16_t count) noexcept {
  return WiderSums(adler, data, count);
}
#endif

namespace {

using AdlerForm = std::uint32_t (*)(std::uint32_t, const std::uint8_t*, std::uint16_t) noexcept;

// The fastest form this processor runs.
AdlerForm FastestForm() noexcept {
#if defined(WEXO_ADLER32_AVX2)
  if (ProcessorHasAvx2()) return Adler32Avx2;
#endif
#if defined(WEXO_ADLER32_SSE2)
  if (ProcessorHasSse2()) return Adler32Sse2;
#endif
  return Adler32Plain;
}

}  // namespace

std::uint32_t Adler32Update(std::uint32_t adler, const std::uint8_t* data, std::uint16_t count) noexcept {
  // Asked once per run: the answer cannot change while the program runs.
  static AdlerForm form = nullptr;
  if (form == nullptr) form = FastestForm();
  return form(adler, data, count);
}

bool InflateStream(ReadProc readProc, WriteProc writeProc, void* job, std::uint32_t& adler,
                   InflateRefusal* refusal) {
  // Declared in this order so that the output buffer goes back first and the input buffer last.
  const HeapPtr<std::uint8_t> input = HeapBytes(InflateBufferSize);
  const HeapPtr<std::uint8_t> output = HeapBytes(InflateBufferSize);
  z_stream stream;
  InitZStream(stream);
  StartInflate(stream);  // a stream that failed to start is not ended
  // The checksum pass over the output is made once, by Adler32Update: zlib's own would be a second
  // pass, byte by byte, which costs an i686 stub a tenth of a large extraction.
  inflateValidate(&stream, 0);
  std::uint32_t checksum = 1;
  bool complete = false;
  try {
    complete = RunInflateLoop(stream, input.get(), output.get(), readProc, writeProc, job, checksum, refusal);
  } catch (...) {
    EndInflate(stream);  // an error of its own replaces the one on its way out
    throw;
  }
  EndInflate(stream);
  if (complete) adler = checksum;
  return complete;
}

std::uint16_t JobRead(std::uint8_t* buffer, std::uint16_t count, void* job) {
  InflateJob& j = JobOf(job);
  count = BoundedCount(j.SourceLeft, count);
  if (count == 0) return 0;
  if (j.SourceIsFile) {
    static_cast<ByteFile*>(j.Source)->ReadExact(buffer, count);
  } else {
    std::memcpy(buffer, j.Source, count);
    j.Source = static_cast<std::uint8_t*>(j.Source) + count;
  }
  j.SourceLeft -= count;
  return count;
}

std::uint16_t JobWrite(std::uint8_t* buffer, std::uint16_t count, void* job) {
  InflateJob& j = JobOf(job);
  count = BoundedCount(j.SinkLeft, count);
  if (count == 0) return 0;
  if (j.SinkIsFile) {
    static_cast<ByteFile*>(j.Sink)->WriteExact(buffer, count);
  } else {
    std::memcpy(j.Sink, buffer, count);
    j.Sink = static_cast<std::uint8_t*>(j.Sink) + count;
  }
  if (j.SinkLeft != kUnlimitedSink) j.SinkLeft -= count;
  return count;
}

bool InflateSection(const InflateSource& source, const InflateSink& sink, std::uint32_t& adler) {
  // Sizes outside the job's model would let a read or a write pass the end of its side.
  if (source.Size < 0 || sink.Size < kUnlimitedSink) throw EZlibDataError();
  InflateJob job{source.Where, sink.Where, source.Size, sink.Size, source.IsFile, sink.IsFile};
  return InflateStream(JobRead, JobWrite, &job, adler);
}

}  // namespace wexo
