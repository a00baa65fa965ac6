// The stream inflater: one zlib stream moved through two 32000-byte buffers, with the Adler-32 of
// what the sink took.
#include "storage/stream_inflater.h"

#include <zlib.h>

#include <cstring>

#include "platform/byte_file.h"
#include "platform/heap.h"
#include "storage/zlib_binding.h"
#include "storage/zlib_errors.h"

namespace wexo {

namespace {

// The inflate loop proper; false as soon as the sink takes less than it was offered.
bool RunInflateLoop(z_stream& stream, std::uint8_t* input, std::uint8_t* output, ReadProc readProc,
                    WriteProc writeProc, void* job, std::uint32_t& checksum) {
  bool dry = false;
  for (;;) {
    if (stream.avail_in == 0) {
      stream.next_in = input;
      stream.total_in = 0;
      if (!dry) {
        stream.avail_in = readProc(input, InflateBufferSize, job);
        dry = stream.avail_in == 0;
      }
    }
    stream.next_out = output;
    stream.avail_out = InflateBufferSize;
    stream.total_out = 0;
    const int r = CheckZResult(inflate(&stream, dry ? Z_FINISH : Z_NO_FLUSH));
    if (r == Z_DATA_ERROR) throw EZlibDataError();
    if (r != Z_OK && r != Z_STREAM_END) throw EZlibInternalError(r);
    if (stream.total_out > 0) {
      const auto produced = static_cast<std::uint16_t>(stream.total_out);
      if (writeProc(output, produced, job) != produced) return false;
      checksum = static_cast<std::uint32_t>(adler32(checksum, output, produced));
    }
    if (r == Z_STREAM_END) return true;
  }
}

InflateJob& JobOf(void* job) noexcept { return *static_cast<InflateJob*>(job); }

}  // namespace

bool InflateStream(ReadProc readProc, WriteProc writeProc, void* job, std::uint32_t& adler) {
  // Declared in this order so that the output buffer goes back first and the input buffer last.
  const HeapPtr<std::uint8_t> input = HeapBytes(InflateBufferSize);
  const HeapPtr<std::uint8_t> output = HeapBytes(InflateBufferSize);
  z_stream stream;
  InitZStream(stream);
  StartInflate(stream);  // a stream that failed to start is not ended
  std::uint32_t checksum = 1;
  bool complete = false;
  try {
    complete = RunInflateLoop(stream, input.get(), output.get(), readProc, writeProc, job, checksum);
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
  if (j.SourceLeft < count) count = static_cast<std::uint16_t>(j.SourceLeft);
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
  const bool bounded = j.SinkLeft != kUnlimitedSink;
  if (bounded && j.SinkLeft < count) count = static_cast<std::uint16_t>(j.SinkLeft);
  if (count == 0) return 0;
  if (j.SinkIsFile) {
    static_cast<ByteFile*>(j.Sink)->WriteExact(buffer, count);
  } else {
    std::memcpy(j.Sink, buffer, count);
    j.Sink = static_cast<std::uint8_t*>(j.Sink) + count;
  }
  if (bounded) j.SinkLeft -= count;
  return count;
}

bool InflateSection(void* source, std::int32_t sourceSize, bool sourceIsFile, void* sink,
                    std::int32_t sinkSize, bool sinkIsFile, std::uint32_t& adler) {
  // Sizes outside the job's model would let a read or a write pass the end of its side.
  if (sourceSize < 0 || sinkSize < kUnlimitedSink) throw EZlibDataError();
  InflateJob job{source, sink, sourceSize, sinkSize, sourceIsFile, sinkIsFile};
  return InflateStream(JobRead, JobWrite, &job, adler);
}

}  // namespace wexo
