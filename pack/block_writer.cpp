// Writes chunked blocks, stored or deflated, with the header and chunk CRCs the reader checks.
#include "pack/block_writer.h"

#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "storage/block_format.h"
#include "storage/crc32.h"

namespace wexo::pack {

namespace {

// The stream is deflated in pieces of this size, each primed with the window of the piece before
// (as pigz does), so the pieces can be made at the same time and still make one zlib stream. The
// size is fixed, never derived from the thread count, so that the bytes are the same however many
// threads made them; a program up to this size gives the very bytes of a single deflate call.
constexpr std::size_t kDeflatePiece = 1u << 20;
constexpr std::size_t kWindowSize = 32u << 10;
// The zlib header for the best level with a 32 KB window, as deflateInit writes it.
constexpr std::uint8_t kZlibHeader[] = {0x78, 0xDA};
// More threads than this gain little at this piece size, and each holds about 3 MB.
constexpr unsigned kMaxDeflateThreads = 8;

// A raw deflate stream at the best level that ends itself however the work ends.
class RawDeflater {
 public:
  RawDeflater() {
    if (deflateInit2(&stream_, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      throw Exception("deflate failed");
  }
  ~RawDeflater() { deflateEnd(&stream_); }
  RawDeflater(const RawDeflater&) = delete;
  RawDeflater& operator=(const RawDeflater&) = delete;

  // One piece: primed with the window before it, ended on a byte boundary, and with the final
  // block's mark only when it is the last.
  Bytes Deflate(std::span<const std::uint8_t> window, std::span<const std::uint8_t> plain, bool last) {
    if (deflateReset(&stream_) != Z_OK) throw Exception("deflate failed");
    if (!window.empty() &&
        deflateSetDictionary(&stream_, window.data(), static_cast<uInt>(window.size())) != Z_OK)
      throw Exception("deflate failed");
    Bytes packed(deflateBound(&stream_, static_cast<uLong>(plain.size())) + 16);
    stream_.next_in = const_cast<std::uint8_t*>(plain.data());
    stream_.avail_in = static_cast<uInt>(plain.size());
    stream_.next_out = packed.data();
    stream_.avail_out = static_cast<uInt>(packed.size());
    const int result = deflate(&stream_, last ? Z_FINISH : Z_SYNC_FLUSH);
    if (result != (last ? Z_STREAM_END : Z_OK) || stream_.avail_in != 0) throw Exception("deflate failed");
    packed.resize(packed.size() - stream_.avail_out);
    return packed;
  }

 private:
  z_stream stream_{};
};

struct DeflateJob {
  Bytes Window, Plain;
  bool Last = false;
  Bytes Packed;
  std::exception_ptr Error;
  bool Done = false;
};

// Threads that deflate the jobs handed to them, in whatever order they finish.
class DeflatePool {
 public:
  explicit DeflatePool(unsigned threads) {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  }
  ~DeflatePool() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  DeflatePool(const DeflatePool&) = delete;
  DeflatePool& operator=(const DeflatePool&) = delete;

  void Hand(DeflateJob& job) {
    {
      const std::lock_guard lock(mutex_);
      waiting_.push_back(&job);
    }
    wake_.notify_one();
  }
  void WaitFor(DeflateJob& job) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&job] { return job.Done; });
  }

 private:
  void Work() {
    RawDeflater deflater;
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      DeflateJob& job = *waiting_.front();
      waiting_.pop_front();
      lock.unlock();
      try {
        job.Packed = deflater.Deflate(job.Window, job.Plain, job.Last);
      } catch (...) {
        job.Error = std::current_exception();
      }
      lock.lock();
      job.Done = true;
      done_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::deque<DeflateJob*> waiting_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

unsigned DefaultDeflateThreads() {
  return std::clamp(std::thread::hardware_concurrency(), 1u, kMaxDeflateThreads);
}

}  // namespace

DeflateSummary DeflateInto(ByteSource& source, ByteSink& out, unsigned threads) {
  const std::uint64_t size = source.Size();
  const std::uint64_t pieces = std::max<std::uint64_t>(1, (size + kDeflatePiece - 1) / kDeflatePiece);
  if (threads == 0) threads = DefaultDeflateThreads();
  threads = static_cast<unsigned>(std::min<std::uint64_t>(threads, pieces));

  DeflateSummary summary;
  out.Write(kZlibHeader);
  summary.PackedSize = sizeof kZlibHeader;
  uLong adler = adler32(0L, Z_NULL, 0);
  Bytes window;
  const auto readPiece = [&](DeflateJob& job, std::uint64_t number) {
    job = DeflateJob{};
    job.Window = window;
    job.Last = number + 1 == pieces;
    job.Plain.resize(
        static_cast<std::size_t>(std::min<std::uint64_t>(kDeflatePiece, size - summary.PlainSize)));
    for (std::size_t at = 0; at < job.Plain.size();) {
      const std::size_t n = source.Read(std::span(job.Plain).subspan(at));
      if (n == 0) throw Exception("the input ended before its size");
      at += n;
    }
    summary.PlainSize += job.Plain.size();
    adler = adler32(adler, job.Plain.data(), static_cast<uInt>(job.Plain.size()));
    const std::size_t keep = std::min(kWindowSize, job.Plain.size());
    window.assign(job.Plain.end() - static_cast<std::ptrdiff_t>(keep), job.Plain.end());
  };
  const auto writePiece = [&](DeflateJob& job) {
    if (job.Error) std::rethrow_exception(job.Error);
    out.Write(job.Packed);
    summary.PackedSize += job.Packed.size();
    job = DeflateJob{};
  };

  if (threads <= 1) {
    RawDeflater deflater;
    DeflateJob job;
    for (std::uint64_t number = 0; number < pieces; ++number) {
      readPiece(job, number);
      job.Packed = deflater.Deflate(job.Window, job.Plain, job.Last);
      writePiece(job);
    }
  } else {
    // A few pieces beyond the threads are read ahead, so no thread waits for the reader; they are
    // written in their order as each is done.
    std::vector<DeflateJob> ring(threads + 2);
    DeflatePool pool(threads);
    std::uint64_t handed = 0;
    for (std::uint64_t written = 0; written < pieces; ++written) {
      for (; handed < pieces && handed < written + ring.size(); ++handed) {
        readPiece(ring[handed % ring.size()], handed);
        pool.Hand(ring[handed % ring.size()]);
      }
      DeflateJob& next = ring[written % ring.size()];
      pool.WaitFor(next);
      writePiece(next);
    }
  }
  summary.Adler32 = static_cast<std::uint32_t>(adler);
  // The one big-endian field of the format: the zlib trailer.
  const std::uint8_t trailer[4] = {static_cast<std::uint8_t>(adler >> 24),
                                   static_cast<std::uint8_t>(adler >> 16),
                                   static_cast<std::uint8_t>(adler >> 8), static_cast<std::uint8_t>(adler)};
  out.Write(trailer);
  summary.PackedSize += sizeof trailer;
  return summary;
}

Bytes DeflateStream(std::span<const std::uint8_t> data) {
  SpanSource source(data);
  BytesSink sink;
  DeflateInto(source, sink);
  return std::move(sink.Written());
}

Bytes WriteChunkedData(std::span<const std::uint8_t> data, std::uint32_t packedSize,
                       std::uint32_t plainSize) {
  BlockHeader header{0, packedSize, plainSize};
  header.HeaderCrc = HeaderCrcOf(EncodeBlockHeader(header));
  const auto encoded = EncodeBlockHeader(header);

  Bytes block(encoded.begin(), encoded.end());
  block.reserve(static_cast<std::size_t>(BlockExtent(static_cast<std::uint32_t>(data.size()))));
  for (std::size_t at = 0; at < data.size(); at += ChunkSize) {
    const auto chunk = data.subspan(at, std::min<std::size_t>(ChunkSize, data.size() - at));
    AppendU32(block, ChunkCrcOf(chunk));
    AppendBytes(block, chunk);
  }
  return block;
}

Bytes WriteChunkedBlock(std::span<const std::uint8_t> plain, BlockKind kind) {
  if (plain.size() >= kStoredBlock) throw std::length_error("block data too large for a chunked block");
  const auto plainSize = static_cast<std::uint32_t>(plain.size());
  if (kind == BlockKind::kStored) return WriteChunkedData(plain, kStoredBlock, plainSize);
  const Bytes packed = DeflateStream(plain);
  return WriteChunkedData(packed, static_cast<std::uint32_t>(packed.size()), plainSize);
}

}  // namespace wexo::pack
