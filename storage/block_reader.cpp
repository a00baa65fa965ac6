// The chunked block reader: headers and chunks checked before use, stored or inflated data handed
// out in exact counts.
#include "storage/block_reader.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "storage/crc32.h"
#include "storage/little_endian.h"
#include "storage/zlib_binding.h"
#include "storage/zlib_errors.h"

namespace wexo {

namespace {

// The size test comes before the read, so a file that ends inside a header or a chunk reads as
// damaged data and never as an I/O error.
void RequireInFile(ByteFile& file, std::uint32_t count) {
  if (file.Position() + std::int64_t{count} > file.Size()) throw EZlibDataError();
}

// Reads the next chunk into InBuf and checks it; the CRC is compared after the read, as the chunk
// stands in the file.
void ReadChunk(ChunkedBlockReader& reader) {
  const std::uint32_t n = wexo_block_chunk_length(reader.InputLeft);
  RequireInFile(*reader.File, kChunkCrcSize + n);
  std::uint8_t crc[kChunkCrcSize];
  reader.File->ReadExact(crc, kChunkCrcSize);
  reader.File->ReadExact(reader.InBuf, n);
  reader.InputLeft -= n;
  reader.Stream.next_in = reader.InBuf;
  reader.Stream.avail_in = n;
  if (!ChunkCrcMatches(crc, std::span<const std::uint8_t>(reader.InBuf, n))) throw EZlibDataError();
}

void Inflate(ChunkedBlockReader& reader, bool inputFinished) {
  const int r = CheckZResult(inflate(&reader.Stream, inputFinished ? Z_FINISH : Z_NO_FLUSH));
  if (r == Z_OK) return;
  if (r == Z_STREAM_END) {
    reader.Ended = true;
    return;
  }
  if (r == Z_DATA_ERROR) throw EZlibDataError();
  throw EZlibInternalError(r);
}

// Moves stored bytes from InBuf into OutBuf the way inflate would, so that both kinds of block
// share the delivery step.
void CopyStored(z_stream& s) {
  if (s.avail_in == 0) throw EZlibDataError();
  const uInt k = std::min(s.avail_out, s.avail_in);
  std::memcpy(s.next_out, s.next_in, k);
  s.next_in += k;
  s.avail_in -= k;
  s.total_in += k;
  s.next_out += k;
  s.avail_out -= k;
  s.total_out += k;
}

std::uint32_t Unread(const ChunkedBlockReader& reader) noexcept {
  return ChunkSize - reader.Stream.avail_out - reader.OutPos;
}

}  // namespace

void OpenBlockReader(ByteFile& file, ChunkedBlockReader& reader) {
  std::memset(&reader, 0, sizeof reader);
  reader.File = &file;
  RequireInFile(file, kBlockHeaderSize);
  std::array<std::uint8_t, kBlockHeaderSize> header;
  // Two reads, the CRC and then the fields it guards, in the pattern every chunk is read in: the
  // fault tests fail the n-th read and count on each read being one field of the format.
  file.ReadExact(header.data(), kHeaderCrcFrom);
  file.ReadExact(header.data() + kHeaderCrcFrom, kBlockHeaderSize - kHeaderCrcFrom);
  const BlockHeader h = DecodeBlockHeader(header);
  // The CRC covers the two size fields as stored, so neither is trusted before it matches.
  if (!HeaderSound(header)) throw EZlibDataError();
  reader.Deflated = wexo_block_is_deflated(h.PackedSize) != 0;
  reader.InputLeft = BlockDataSize(h);
  InitZStream(reader.Stream);
  if (reader.Deflated) StartInflate(reader.Stream);
  reader.Stream.next_out = reader.OutBuf;
  reader.Stream.avail_out = ChunkSize;
}

void ReadFromBlock(ChunkedBlockReader& reader, void* destination, std::uint16_t count) {
  auto* out = static_cast<std::uint8_t*>(destination);
  std::uint32_t remaining = count;
  z_stream& s = reader.Stream;
  while (remaining > 0) {
    bool inputFinished = false;
    if (s.avail_in == 0) {
      if (reader.InputLeft == 0) {
        inputFinished = true;
      } else {
        ReadChunk(reader);
      }
    }
    if (s.avail_out > 0 && Unread(reader) < remaining) {
      if (reader.Ended) throw EZlibDataError();
      if (reader.Deflated) {
        Inflate(reader, inputFinished);
      } else {
        CopyStored(s);
      }
    }
    const std::uint32_t unread = Unread(reader);
    if (unread > 0) {
      const std::uint32_t k = std::min(unread, remaining);
      std::memcpy(out, reader.OutBuf + reader.OutPos, k);
      out += k;
      remaining -= k;
      reader.OutPos = static_cast<std::uint16_t>(reader.OutPos + k);
      if (reader.OutPos == ChunkSize) {
        s.next_out = reader.OutBuf;
        s.avail_out = ChunkSize;
        reader.OutPos = 0;
      }
    }
  }
}

void CloseBlockReader(ChunkedBlockReader& reader) noexcept {
  if (reader.Deflated) inflateEnd(&reader.Stream);
}

}  // namespace wexo
