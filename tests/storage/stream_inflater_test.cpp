// Tests of the stream inflater: file and memory sources and sinks, bounds, cut and damaged
// streams, transfer sizes, I/O errors and allocation failure.
#include "storage/stream_inflater.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "pack/block_writer.h"
#include "platform/cpu.h"
#include "platform/host/fault_injection.h"
#include "storage/little_endian.h"
#include "storage/zlib_errors.h"
#include "storage_fixtures.h"
#include "support/expect_raises.h"
#include "support/temp_dir.h"

namespace wexo {
namespace {

using pack::Bytes;
using test::ExpectRaises;
using test::kCorrupted;

constexpr std::uint32_t kUnset = 0xDEADBEEF;
constexpr std::uint8_t kGuard = 0xEE;
const std::string kSourceEnded = "zlib: Internal error. Code -5";

std::uint32_t Adler(const Bytes& data) {
  return static_cast<std::uint32_t>(adler32(1, data.data(), static_cast<uInt>(data.size())));
}

Bytes Prefix(const Bytes& data, std::size_t n) {
  return {data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n)};
}

// Every form the inflater may pick, so that the host checks the one an i686 stub runs on a
// processor without SSE2 as well as the vector sums.
TEST(Adler32Update, EveryFormAgreesWithZlibAtEveryLengthAlignmentAndStart) {
  using Form = std::uint32_t (*)(std::uint32_t, const std::uint8_t*, std::uint16_t) noexcept;
  const struct {
    const char* name;
    Form sum;
    bool runs;  // whether this processor can run the form
  } kForms[] = {
    {"chosen", Adler32Update, true},
    {"plain", Adler32Plain, true},
#if defined(WEXO_ADLER32_SSE2)
    {"sse2", Adler32Sse2, ProcessorHasSse2()},
#endif
#if defined(WEXO_ADLER32_AVX2)
    {"avx2", Adler32Avx2, ProcessorHasAvx2()},
#endif
  };
  const Bytes noise = test::Noise(65535 + 16);
  const Bytes ones(65535 + 16, 0xFF);  // the largest sums the lanes must hold
  const std::uint32_t kStarts[] = {1, 0, 0xFFF0FFF0u, Adler(test::Pattern(1000))};
  for (const auto& form : kForms) {
    SCOPED_TRACE(form.name);
    if (!form.runs) {
      std::cout << "form " << form.name << " not checked: this processor cannot run it\n";
      continue;
    }
    for (const Bytes* data : {&noise, &ones}) {
      for (const std::uint32_t start : kStarts) {
        for (std::size_t offset = 0; offset < 16; offset += 5) {
          for (const std::size_t length : {0, 1, 15, 16, 17, 255, 5552, 5553, 32000, 65535 - 16, 65535}) {
            ASSERT_EQ(form.sum(start, data->data() + offset, static_cast<std::uint16_t>(length)),
                      adler32(start, data->data() + offset, static_cast<uInt>(length)))
                << "start " << start << " offset " << offset << " length " << length;
          }
        }
      }
    }
  }
}

// The source and the sink of one run, each a file in a directory of the test's or a block of memory.
class Sides {
 public:
  Sides(const Bytes& stream, bool sourceIsFile, bool sinkIsFile, std::size_t sinkRoom = 200000)
      : sourceIsFile_(sourceIsFile), sinkIsFile_(sinkIsFile), memSource_(stream), memSink_(sinkRoom, kGuard) {
    if (sourceIsFile) source_.Open(ShortText(dir_.Write("source", stream)));
    if (sinkIsFile) sink_.Create(ShortText(dir_.File("sink")));
  }

  InflateSource Source(std::int32_t size) {
    return sourceIsFile_ ? InflateSource::File(source_, size)
                         : InflateSource::Memory(memSource_.data(), size);
  }
  InflateSink Sink(std::int32_t size) {
    return sinkIsFile_ ? InflateSink::File(sink_, size) : InflateSink::Memory(memSink_.data(), size);
  }

  bool Section(std::int32_t sourceSize, std::int32_t sinkSize) {
    return InflateSection(Source(sourceSize), Sink(sinkSize), adler);
  }
  InflateJob Job(std::int32_t sourceSize, std::int32_t sinkSize) {
    const InflateSource source = Source(sourceSize);
    const InflateSink sink = Sink(sinkSize);
    return {source.Where, sink.Where, sourceSize, sinkSize, sourceIsFile_, sinkIsFile_};
  }

  /// Whether the sink holds exactly expected from its start, and nothing behind it.
  ::testing::AssertionResult SinkHolds(const Bytes& expected) {
    Bytes held;
    if (sinkIsFile_) {
      std::ifstream in(dir_.File("sink"), std::ios::binary);
      held.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } else {
      if (!std::all_of(memSink_.begin() + static_cast<std::ptrdiff_t>(expected.size()), memSink_.end(),
                       [](std::uint8_t b) { return b == kGuard; })) {
        return ::testing::AssertionFailure() << "bytes written behind the expected " << expected.size();
      }
      held = Prefix(memSink_, expected.size());
    }
    if (held != expected)
      return ::testing::AssertionFailure() << "sink holds " << held.size() << " other bytes";
    return ::testing::AssertionSuccess();
  }
  /// The length of the file sink, or -1 for a memory sink.
  std::int64_t SinkFileSize() {
    return sinkIsFile_ ? static_cast<std::int64_t>(std::filesystem::file_size(dir_.File("sink"))) : -1;
  }

  std::uint32_t adler = kUnset;

 private:
  bool sourceIsFile_, sinkIsFile_;
  test::TempDir dir_;
  ByteFile source_, sink_;
  Bytes memSource_, memSink_;
};

std::string SidesName(bool sourceIsFile, bool sinkIsFile) {
  return std::string(sourceIsFile ? "file" : "memory") + " to " + (sinkIsFile ? "file" : "memory");
}

class StreamInflaterTest : public ::testing::Test {
 protected:
  const Bytes plain_ = test::Pattern(100000);
  const Bytes stream_ = pack::DeflateStream(plain_);
  const std::int32_t streamSize_ = static_cast<std::int32_t>(stream_.size());
  const std::int32_t plainSize_ = static_cast<std::int32_t>(plain_.size());
};

TEST_F(StreamInflaterTest, EverySourceIntoEverySink) {
  ASSERT_LT(stream_.size(), 65536u) << "a memory source is one block of at most 64 KB";
  for (const bool sourceIsFile : {true, false}) {
    for (const bool sinkIsFile : {true, false}) {
      SCOPED_TRACE(SidesName(sourceIsFile, sinkIsFile));
      Sides sides(stream_, sourceIsFile, sinkIsFile);
      EXPECT_TRUE(sides.Section(streamSize_, kUnlimitedSink));
      EXPECT_TRUE(sides.SinkHolds(plain_));
      // Our own checksum of what was written agrees with the stream's trailer.
      EXPECT_EQ(sides.adler, Adler(plain_));
      EXPECT_EQ(sides.adler, (std::uint32_t{stream_[stream_.size() - 4]} << 24) |
                                 (std::uint32_t{stream_[stream_.size() - 3]} << 16) |
                                 (std::uint32_t{stream_[stream_.size() - 2]} << 8) | stream_.back());
    }
  }
}

TEST_F(StreamInflaterTest, BoundedSinkTakesUpToItsBound) {
  const struct {
    std::int32_t sinkSize;
    bool complete;
  } kBounds[] = {{plainSize_, true}, {plainSize_ - 1, false}, {32000, false}, {1, false},
                 {0, false},         {kUnlimitedSink, true}};
  for (const bool sinkIsFile : {true, false}) {
    for (const auto& b : kBounds) {
      SCOPED_TRACE(SidesName(true, sinkIsFile) + " bounded by " + std::to_string(b.sinkSize));
      Sides sides(stream_, true, sinkIsFile);
      EXPECT_EQ(sides.Section(streamSize_, b.sinkSize), b.complete);
      EXPECT_TRUE(
          sides.SinkHolds(b.complete ? plain_ : Prefix(plain_, static_cast<std::size_t>(b.sinkSize))));
      EXPECT_EQ(sides.adler, b.complete ? Adler(plain_) : kUnset);
    }
  }
}

TEST_F(StreamInflaterTest, SourceBeyondTheStreamIsLeftUnread) {
  Bytes padded = stream_;
  pack::AppendBytes(padded, test::Noise(40000));
  Sides sides(padded, false, false);
  InflateJob job = sides.Job(static_cast<std::int32_t>(padded.size()), kUnlimitedSink);
  std::uint32_t adler = kUnset;
  EXPECT_TRUE(InflateStream(JobRead, JobWrite, &job, adler));
  EXPECT_TRUE(sides.SinkHolds(plain_));
  EXPECT_EQ(adler, Adler(plain_));
  EXPECT_GT(job.SourceLeft, 0);
  EXPECT_EQ(job.SinkLeft, kUnlimitedSink);
}

TEST_F(StreamInflaterTest, StreamCutAtEveryLengthRunsOutOfSource) {
  const Bytes plain = test::Pattern(3000);
  const Bytes stream = pack::DeflateStream(plain);
  for (std::size_t length = 0; length < stream.size(); ++length) {
    SCOPED_TRACE(length);
    Sides sides(stream, false, false);
    ExpectRaises<EZlibInternalError>(
        [&] { sides.Section(static_cast<std::int32_t>(length), kUnlimitedSink); }, kSourceEnded);
    EXPECT_EQ(sides.adler, kUnset);
  }
  // Cut in the middle of a long stream: the sink keeps what was inflated before.
  Sides sides(stream_, true, true);
  ExpectRaises<EZlibInternalError>([&] { sides.Section(streamSize_ / 2, kUnlimitedSink); }, kSourceEnded);
  const std::int64_t written = sides.SinkFileSize();
  EXPECT_GT(written, 0);
  EXPECT_TRUE(sides.SinkHolds(Prefix(plain_, static_cast<std::size_t>(written))));
}

TEST_F(StreamInflaterTest, StreamsThatInflateRefuses) {
  Bytes badHeader = stream_, badTrailer = stream_;
  badHeader[0] ^= 0x01;
  badTrailer.back() ^= 0x01;
  const struct {
    const char* name;
    Bytes stream;
    std::string text;
  } kCases[] = {
      {"bad zlib header", badHeader, kCorrupted},
      {"wrong Adler-32 trailer", badTrailer, kCorrupted},
      {"preset dictionary", test::DictionaryStream(plain_), "zlib: Internal error. Code 2"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Sides sides(c.stream, true, true);
    auto run = [&] { sides.Section(static_cast<std::int32_t>(c.stream.size()), kUnlimitedSink); };
    if (c.text == kCorrupted) {
      ExpectRaises<EZlibDataError>(run, c.text);
    } else {
      ExpectRaises<EZlibInternalError>(run, c.text);
    }
    // The output of the call that raised is never written, so not even a damaged trailer lets the
    // whole output through.
    const std::int64_t written = sides.SinkFileSize();
    EXPECT_LT(written, plainSize_);
    EXPECT_TRUE(sides.SinkHolds(Prefix(plain_, static_cast<std::size_t>(written))));
    EXPECT_EQ(sides.adler, kUnset);
  }
}

// A source that hands out at most Piece bytes per read, and a sink that records each write.
struct MeasuredJob {
  InflateJob job;
  std::uint16_t piece;
  std::vector<std::uint16_t> reads, writes;
};
std::uint16_t MeasuredRead(std::uint8_t* buffer, std::uint16_t count, void* job) {
  auto& m = *static_cast<MeasuredJob*>(job);
  m.reads.push_back(count);
  return JobRead(buffer, std::min(count, m.piece), &m.job);
}
std::uint16_t MeasuredWrite(std::uint8_t* buffer, std::uint16_t count, void* job) {
  auto& m = *static_cast<MeasuredJob*>(job);
  m.writes.push_back(count);
  return JobWrite(buffer, count, &m.job);
}

TEST_F(StreamInflaterTest, TransfersOfAnySizeGiveTheSameOutput) {
  // 64000 bytes are two full output buffers; the call that ends the stream may produce nothing.
  const Bytes plain = test::Pattern(64000);
  const Bytes stream = pack::DeflateStream(plain);
  for (const std::uint16_t piece : std::initializer_list<std::uint16_t>{1, 999, 31999, 32000}) {
    SCOPED_TRACE(piece);
    Sides sides(stream, false, true);
    MeasuredJob m{sides.Job(static_cast<std::int32_t>(stream.size()), kUnlimitedSink), piece, {}, {}};
    std::uint32_t adler = kUnset;
    EXPECT_TRUE(InflateStream(MeasuredRead, MeasuredWrite, &m, adler));
    EXPECT_TRUE(sides.SinkHolds(plain));
    EXPECT_EQ(adler, Adler(plain));
    EXPECT_TRUE(
        std::all_of(m.reads.begin(), m.reads.end(), [](std::uint16_t n) { return n == InflateBufferSize; }));
    EXPECT_TRUE(std::all_of(m.writes.begin(), m.writes.end(),
                            [](std::uint16_t n) { return n > 0 && n <= InflateBufferSize; }));
    if (piece == 32000) {
      EXPECT_EQ(m.writes, (std::vector<std::uint16_t>{32000, 32000}));
    }
  }
}

// The inflater compares the trailer itself, so it must find the trailer wherever the reads cut it:
// the last read holding all four, three, two, one or none of its bytes (piece N - k leaves k for the
// second read), or one byte per read. Each byte of it damaged in turn is refused at every cut.
TEST_F(StreamInflaterTest, TrailerSplitOverReadsIsComparedWhole) {
  const Bytes plain = test::Pattern(3000);
  const Bytes stream = pack::DeflateStream(plain);
  const auto n = static_cast<std::uint16_t>(stream.size());
  for (const std::uint16_t piece : {n, std::uint16_t(n - 1), std::uint16_t(n - 2), std::uint16_t(n - 3),
                                    std::uint16_t(n - 4), std::uint16_t(1)}) {
    for (int damaged = -1; damaged < 4; ++damaged) {
      SCOPED_TRACE("piece " + std::to_string(piece) + ", damaged trailer byte " + std::to_string(damaged));
      Bytes data = stream;
      if (damaged >= 0) data[data.size() - 4 + static_cast<std::size_t>(damaged)] ^= 0x10;
      Sides sides(data, false, false);
      MeasuredJob m{sides.Job(n, kUnlimitedSink), piece, {}, {}};
      std::uint32_t adler = kUnset;
      if (damaged < 0) {
        EXPECT_TRUE(InflateStream(MeasuredRead, MeasuredWrite, &m, adler));
        EXPECT_EQ(adler, Adler(plain));
      } else {
        ExpectRaises<EZlibDataError>([&] { InflateStream(MeasuredRead, MeasuredWrite, &m, adler); },
                                     kCorrupted);
        EXPECT_EQ(adler, kUnset);
        // Whole in one read, the output comes from the call that meets the trailer and stays in.
        if (piece == n) {
          EXPECT_TRUE(m.writes.empty()) << "the output of a stream with a wrong trailer went out";
        }
      }
    }
  }
}

// What zlib itself says of a whole stream in one call, with its own trailer check: its result, its
// text, and how many bytes it consumed.
struct ZlibVerdict {
  int code;
  std::string message;
  std::size_t consumed;
};
ZlibVerdict InflateAtOnce(const Bytes& stream) {
  z_stream z{};
  inflateInit(&z);
  Bytes out(1u << 20);
  z.next_in = const_cast<std::uint8_t*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int code = inflate(&z, Z_NO_FLUSH);
  ZlibVerdict verdict{code, z.msg != nullptr ? z.msg : "", stream.size() - z.avail_in};
  inflateEnd(&z);
  return verdict;
}

// A refused stream is described as zlib would describe it when it checks the trailer itself, and
// the place where it stopped is the same however the reads cut the stream.
TEST_F(StreamInflaterTest, RefusalSaysWhatZlibSaysAndWhereItStopped) {
  Bytes badHeader = stream_, badBlockType = stream_, badTrailer = stream_, badMiddle;
  badHeader[0] ^= 0x01;
  badBlockType[2] |= 0x06;
  badTrailer.back() ^= 0x01;
  // The first flip past the middle that inflate itself refuses, not only the trailer check.
  for (std::size_t at = stream_.size() / 2; badMiddle.empty() && at < stream_.size() - 4; ++at) {
    Bytes candidate = stream_;
    candidate[at] ^= 0x5A;
    const ZlibVerdict verdict = InflateAtOnce(candidate);
    if (verdict.code == Z_DATA_ERROR && verdict.message != "incorrect data check") badMiddle = candidate;
  }
  ASSERT_FALSE(badMiddle.empty());
  const struct {
    const char* name;
    Bytes stream;
  } kCases[] = {
      {"bad zlib header", badHeader},
      {"invalid block type", badBlockType},
      {"damage in the middle", badMiddle},
      {"wrong Adler-32 trailer", badTrailer},
      {"preset dictionary", test::DictionaryStream(plain_)},
  };
  for (const auto& c : kCases) {
    const ZlibVerdict zlib = InflateAtOnce(c.stream);
    ASSERT_NE(zlib.code, Z_OK);
    for (const std::uint16_t piece : std::initializer_list<std::uint16_t>{999, 32000}) {
      SCOPED_TRACE(std::string(c.name) + ", reads of " + std::to_string(piece));
      Sides sides(c.stream, false, false);
      const auto size = static_cast<std::int32_t>(c.stream.size());
      MeasuredJob m{sides.Job(size, kUnlimitedSink), piece, {}, {}};
      std::uint32_t adler = kUnset;
      InflateRefusal refusal;
      EXPECT_THROW(InflateStream(MeasuredRead, MeasuredWrite, &m, adler, &refusal), EZlibError);
      EXPECT_EQ(refusal.Code, zlib.code);
      EXPECT_EQ(refusal.Message != nullptr ? refusal.Message : "", zlib.message);
      EXPECT_EQ(static_cast<std::size_t>(size - m.job.SourceLeft - refusal.InputLeft), zlib.consumed);
    }
  }
  // A stream that is taken leaves the refusal as it was.
  Sides sides(stream_, false, false);
  InflateJob job = sides.Job(streamSize_, kUnlimitedSink);
  std::uint32_t adler = kUnset;
  InflateRefusal refusal;
  EXPECT_TRUE(InflateStream(JobRead, JobWrite, &job, adler, &refusal));
  EXPECT_EQ(refusal.Code, 0);
  EXPECT_EQ(refusal.Message, nullptr);
}

TEST_F(StreamInflaterTest, SizesOutsideTheModelAreRefusedBeforeAnyTransfer) {
  const struct {
    std::int32_t source, sink;
  } kSizes[] = {{-1, kUnlimitedSink}, {INT32_MIN, 100}, {streamSize_, -2}, {streamSize_, INT32_MIN}};
  for (const auto& s : kSizes) {
    SCOPED_TRACE(std::to_string(s.source) + ", " + std::to_string(s.sink));
    Sides sides(stream_, true, true);
    const std::int64_t reads = host::ReadCount(), writes = host::WriteCount(), made = host::AllocationCount();
    ExpectRaises<EZlibDataError>([&] { sides.Section(s.source, s.sink); }, kCorrupted);
    EXPECT_EQ(host::ReadCount(), reads);
    EXPECT_EQ(host::WriteCount(), writes);
    EXPECT_EQ(host::AllocationCount(), made);
    EXPECT_TRUE(sides.SinkHolds({}));
  }
}

TEST_F(StreamInflaterTest, FileErrorsPassUnchanged) {
  const struct {
    const char* name;
    std::int32_t sourceSize;  // more than the file holds makes the read come up short
    bool readFault, writeFault;
    host::IoFault fault;
    std::string text;
  } kCases[] = {
      {"source file shorter than its size", streamSize_ + 1, false, false, host::IoFault::kNone,
       "Read beyond end of file"},
      {"read fails", streamSize_, true, false, host::IoFault::kFail, "I/O error 30"},
      {"sink takes fewer bytes", streamSize_, false, true, host::IoFault::kShort, "Disk full"},
      {"write fails", streamSize_, false, true, host::IoFault::kFail, "I/O error 30"},
  };
  const std::int64_t live = host::LiveAllocations();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Sides sides(stream_, true, true);
    if (c.readFault) host::InjectReadFault(1, c.fault);
    if (c.writeFault) host::InjectWriteFault(2, c.fault);
    ExpectRaises<EInOutError>([&] { sides.Section(c.sourceSize, kUnlimitedSink); }, c.text);
    host::ResetFaults();
    EXPECT_EQ(host::LiveAllocations(), live);
  }
  // A device that is always full, for the platform's own answer to a write that cannot be taken.
  if (std::filesystem::exists("/dev/full")) {
    ByteFile full;
    full.Create("/dev/full");
    Sides sides(stream_, true, false);
    ExpectRaises<EInOutError>(
        [&] {
          InflateSection(sides.Source(streamSize_), InflateSink::File(full, kUnlimitedSink), sides.adler);
        },
        "Disk full");
    EXPECT_EQ(host::LiveAllocations(), live);
  }
}

TEST_F(StreamInflaterTest, EveryRefusedAllocationEndsInOutOfMemoryAndReleasesAll) {
  // The input buffer, the output buffer, inflate's state and its window.
  EXPECT_GE(test::ExpectEveryRefusalReleases([&] {
              Sides sides(stream_, true, true);
              EXPECT_TRUE(sides.Section(streamSize_, kUnlimitedSink));
            }),
            4);
}

}  // namespace
}  // namespace wexo
