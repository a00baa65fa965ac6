// Shared helpers of the storage tests: sample data, a block reader opened on a file, a zlib stream
// that asks for a preset dictionary, and the sweep that refuses every allocation in turn.
#pragma once

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>

#include "pack/bytes.h"
#include "platform/byte_file.h"
#include "platform/errors.h"
#include "platform/host/fault_injection.h"
#include "storage/block_reader.h"

namespace wexo::test {

inline const std::string kCorrupted = "zlib: Compressed data is corrupted";
inline const std::string kOutOfMemory = "Out of memory";

/// Deterministic bytes that compress about as well as program files do: runs of text between runs
/// of noise.
inline pack::Bytes Pattern(std::size_t size, std::uint32_t seed = 1) {
  static constexpr char kWords[] = "mov eax, [ebp+8]; call near ptr; ret; ";
  pack::Bytes out(size);
  std::uint32_t x = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    out[i] = (i / 700) % 3 == 2 ? static_cast<std::uint8_t>(x >> 24)
                                : static_cast<std::uint8_t>(kWords[(i + seed) % (sizeof kWords - 1)]);
  }
  return out;
}

/// Bytes that deflate cannot shrink, so a deflated block of them has as many chunks as a stored one.
inline pack::Bytes Noise(std::size_t size, std::uint32_t seed = 7) {
  pack::Bytes out(size);
  std::uint32_t x = seed;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x);
  }
  return out;
}

/// A zlib stream of data whose header carries the preset-dictionary flag.
inline pack::Bytes DictionaryStream(const pack::Bytes& data) {
  static constexpr std::uint8_t kDictionary[] = "mov eax, call near ptr";
  z_stream s{};
  EXPECT_EQ(deflateInit(&s, Z_BEST_COMPRESSION), Z_OK);
  EXPECT_EQ(deflateSetDictionary(&s, kDictionary, sizeof kDictionary), Z_OK);
  pack::Bytes out(deflateBound(&s, static_cast<uLong>(data.size())) + 16);
  s.next_in = const_cast<Bytef*>(data.data());
  s.avail_in = static_cast<uInt>(data.size());
  s.next_out = out.data();
  s.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

/// A reader opened on the block at offset at of a file, closed again when it goes; when the open
/// raises, nothing is left to close.
class OpenedBlock {
 public:
  explicit OpenedBlock(const std::string& path, std::int64_t at = 0) {
    file_.Open(ShortText(path));
    file_.Seek(at);
    OpenBlockReader(file_, *reader_);
  }
  ~OpenedBlock() { CloseBlockReader(*reader_); }
  OpenedBlock(const OpenedBlock&) = delete;
  OpenedBlock& operator=(const OpenedBlock&) = delete;

  ChunkedBlockReader& Reader() { return *reader_; }
  ByteFile& File() { return file_; }

  /// The next count plain bytes, asked for in requests of piece bytes.
  pack::Bytes Read(std::size_t count, std::size_t piece = 65535) {
    pack::Bytes out(count);
    for (std::size_t at = 0; at < count; at += piece) {
      const std::size_t n = std::min(piece, count - at);
      ReadFromBlock(*reader_, out.data() + at, static_cast<std::uint16_t>(n));
    }
    return out;
  }

 private:
  ByteFile file_;
  std::unique_ptr<ChunkedBlockReader> reader_ = std::make_unique<ChunkedBlockReader>();
};

/// Runs body with the n-th heap allocation from its start refused, for n = 1, 2, ... until body
/// gets through untouched. Each refusal must end in "Out of memory" with every heap block released
/// again once body's own scope is left. Returns how many allocations body makes.
template <typename Body>
int ExpectEveryRefusalReleases(Body body) {
  for (int n = 1;; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " refused");
    const std::int64_t live = host::LiveAllocations();
    const std::int64_t made = host::AllocationCount();
    host::RefuseAllocation(n);
    try {
      body();
      host::RefuseAllocation(0);
      const std::int64_t count = host::AllocationCount() - made;
      EXPECT_LT(count, n) << "a refused allocation did not end in Out of memory";
      EXPECT_EQ(host::LiveAllocations(), live);
      return n - 1;
    } catch (const EOutOfMemory& e) {
      EXPECT_EQ(std::string(e.what()), kOutOfMemory);
    }
    host::RefuseAllocation(0);
    EXPECT_EQ(host::LiveAllocations(), live);
    if (n > 1000) {
      ADD_FAILURE() << "body never got through";
      return n;
    }
  }
}

}  // namespace wexo::test
