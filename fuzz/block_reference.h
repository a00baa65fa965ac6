// An independent reading of a chunked block, straight from the bytes with zlib's own CRC-32 and a
// one-shot inflate: the oracle against which the fuzz targets judge the chunked block reader; and
// one session of the real reader over the same bytes.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/byte_file.h"
#include "platform/heap.h"
#include "platform/host/fault_injection.h"
#include "storage/block_format.h"
#include "storage/block_reader.h"
#include "storage/zlib_errors.h"

namespace wexo::fuzz {

struct Inflated {
  std::vector<std::uint8_t> bytes;  // what the stream yields, as far as it is sound
  bool ended = false;               // the stream ended soundly, trailer checked
};

/// Inflates a zlib stream in one go with zlib itself, stopping once more than limit bytes came out.
inline Inflated InflateIndependently(std::span<const std::uint8_t> data, std::size_t limit = SIZE_MAX) {
  Inflated result;
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return result;
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  std::uint8_t out[16384];
  int r = Z_OK;
  while (r == Z_OK && result.bytes.size() <= limit) {
    stream.next_out = out;
    stream.avail_out = sizeof out;
    r = inflate(&stream, Z_NO_FLUSH);
    result.bytes.insert(result.bytes.end(), out, out + (sizeof out - stream.avail_out));
    if (r == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) break;  // the input has run out
  }
  inflateEnd(&stream);
  result.ended = r == Z_STREAM_END;
  return result;
}

struct BlockReference {
  bool headerSound = false;  // the file holds a header whose CRC matches
  bool deflated = false;
  bool complete = false;            // every chunk is intact and, when deflated, the stream ends soundly
  std::vector<std::uint8_t> plain;  // the plain bytes as far as the block is intact
};

inline BlockReference ReadBlockIndependently(std::span<const std::uint8_t> file) {
  BlockReference ref;
  if (file.size() < kBlockHeaderSize) return ref;
  const BlockHeader header = DecodeBlockHeader(file.first<kBlockHeaderSize>());
  if (::crc32(0, file.data() + 4, 8) != header.HeaderCrc) return ref;
  ref.headerSound = true;
  ref.deflated = header.PackedSize != kStoredBlock;

  std::vector<std::uint8_t> data;
  std::uint64_t left = ref.deflated ? header.PackedSize : header.PlainSize;
  std::size_t at = kBlockHeaderSize;
  while (left > 0) {
    const std::size_t n = left < ChunkSize ? static_cast<std::size_t>(left) : ChunkSize;
    if (file.size() - at < kChunkCrcSize + n) break;
    const std::uint8_t* chunk = file.data() + at + kChunkCrcSize;
    if (::crc32(0, chunk, static_cast<uInt>(n)) != LoadU32LE(file.data() + at)) break;
    data.insert(data.end(), chunk, chunk + n);
    at += kChunkCrcSize + n;
    left -= n;
  }
  const bool chunksSound = left == 0;

  if (!ref.deflated) {
    ref.plain = std::move(data);
    ref.complete = chunksSound;
    return ref;
  }
  const Inflated inflated = InflateIndependently(data);
  ref.plain = inflated.bytes;
  ref.complete = chunksSound && inflated.ended;
  return ref;
}

/// Writes the block to a scratch file and hands an open reader on it to use. The reader must open
/// exactly when the header is sound, and afterwards nothing may stay allocated or open.
template <typename Use>
void WithBlockReader(const std::string& name, std::span<const std::uint8_t> file, const BlockReference& ref,
                     Use&& use) {
  const std::string path = ScratchDir::Get().Write(name, file);
  const auto liveBefore = host::LiveAllocations();
  const auto openBefore = host::OpenByteFiles();
  {
    ByteFile blockFile;
    blockFile.Open(ShortText(path));
    const auto reader = HeapNew<ChunkedBlockReader>();
    bool opened = false;
    try {
      OpenBlockReader(blockFile, *reader);
      opened = true;
    } catch (const EZlibDataError&) {
    }
    WEXO_REQUIRE(opened == ref.headerSound);
    if (opened) {
      use(*reader);
      CloseBlockReader(*reader);
    }
    blockFile.Close();
  }
  WEXO_REQUIRE(host::LiveAllocations() == liveBefore);
  WEXO_REQUIRE(host::OpenByteFiles() == openBefore);
}

}  // namespace wexo::fuzz
