// Writes chunked blocks, stored or deflated, with the header and chunk CRCs the reader checks.
#include "pack/block_writer.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "storage/block_format.h"
#include "storage/crc32.h"

namespace wexo::pack {

namespace {

// Large enough that a call's overhead does not show, small enough to be nothing beside the deflate
// state.
constexpr std::size_t kStreamPiece = 256u << 10;

// A deflate stream that ends itself however the work ends.
class Deflater {
 public:
  Deflater() {
    if (deflateInit(&stream_, Z_BEST_COMPRESSION) != Z_OK) throw std::runtime_error("deflate failed");
  }
  ~Deflater() { deflateEnd(&stream_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  z_stream* operator->() noexcept { return &stream_; }
  z_stream* get() noexcept { return &stream_; }

 private:
  z_stream stream_{};
};

}  // namespace

DeflateSummary DeflateInto(ByteSource& source, ByteSink& out) {
  Deflater deflater;
  Bytes in(kStreamPiece), packed(kStreamPiece);
  DeflateSummary summary;
  int flush = Z_NO_FLUSH;
  while (flush != Z_FINISH) {
    const std::size_t n = source.Read(in);
    summary.PlainSize += n;
    if (n == 0) flush = Z_FINISH;
    deflater->next_in = in.data();
    deflater->avail_in = static_cast<uInt>(n);
    int result = Z_OK;
    do {
      deflater->next_out = packed.data();
      deflater->avail_out = static_cast<uInt>(packed.size());
      result = deflate(deflater.get(), flush);
      if (result == Z_STREAM_ERROR) throw std::runtime_error("deflate failed");
      const std::size_t made = packed.size() - deflater->avail_out;
      if (made != 0) out.Write(std::span(packed.data(), made));
      summary.PackedSize += made;
    } while (deflater->avail_out == 0 || (flush == Z_FINISH && result != Z_STREAM_END));
  }
  summary.Adler32 = static_cast<std::uint32_t>(deflater->adler);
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
    AppendU32(block, Crc32Of(chunk.data(), static_cast<std::uint16_t>(chunk.size())));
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
