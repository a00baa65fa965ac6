// Speed and memory of compressed storage: InflateSection against a plain zlib loop, its peak memory
// for a small and a large stream, ReadFromBlock in small and chunk-sized requests, and Crc32Of.
//
// The streams are built at start from system binaries and libraries (executable-like data), in a
// directory on /dev/shm when there is one, so that the disk does not set the pace.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "pack/block_writer.h"
#include "platform/byte_file.h"
#include "storage/block_reader.h"
#include "storage/crc32.h"
#include "storage/stream_inflater.h"

extern char** environ;

namespace wexo {
namespace {

namespace fs = std::filesystem;
using pack::Bytes;

constexpr std::size_t kMiB = std::size_t{1} << 20;

// ---------------------------------------------------------------------------------------------
// Sample data

// The regular files of the two folders, sorted by path; read one after the other, from the start
// again when they run out.
class Corpus {
 public:
  Corpus() {
    for (const char* dir : {"/usr/bin", "/usr/lib/x86_64-linux-gnu"}) {
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(dir, ec)) {
        if (e.is_regular_file(ec) && !e.is_symlink(ec) && e.file_size(ec) > 0)
          files_.push_back(e.path().string());
      }
    }
    std::sort(files_.begin(), files_.end());
    if (files_.empty()) throw std::runtime_error("no sample files");
  }

  void Fill(std::uint8_t* out, std::size_t count) {
    while (count > 0) {
      if (!in_.is_open() || in_.peek() == std::char_traits<char>::eof()) {
        in_.close();
        in_.clear();
        in_.open(files_[next_++ % files_.size()], std::ios::binary);
        continue;
      }
      in_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
      const auto got = static_cast<std::size_t>(in_.gcount());
      out += got;
      count -= got;
      if (got == 0) in_.setstate(std::ios::eofbit);
    }
  }

 private:
  std::vector<std::string> files_;
  std::size_t next_ = 0;
  std::ifstream in_;
};

// Deflates plainSize bytes of the corpus into a zlib stream file, one MB at a time.
void WriteStreamFile(const std::string& path, std::size_t plainSize, int level) {
  Corpus corpus;
  z_stream s{};
  if (deflateInit(&s, level) != Z_OK) throw std::runtime_error("deflateInit");
  std::vector<std::uint8_t> in(kMiB), out(kMiB);
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  for (std::size_t done = 0; done < plainSize || s.avail_in > 0;) {
    int flush = Z_NO_FLUSH;
    if (s.avail_in == 0) {
      const std::size_t n = std::min(kMiB, plainSize - done);
      corpus.Fill(in.data(), n);
      done += n;
      s.next_in = in.data();
      s.avail_in = static_cast<uInt>(n);
    }
    if (done == plainSize) flush = Z_FINISH;
    int r;
    do {
      s.next_out = out.data();
      s.avail_out = static_cast<uInt>(out.size());
      r = deflate(&s, flush);
      file.write(reinterpret_cast<const char*>(out.data()),
                 static_cast<std::streamsize>(out.size() - s.avail_out));
    } while (s.avail_out == 0 || (flush == Z_FINISH && r != Z_STREAM_END));
  }
  deflateEnd(&s);
}

Bytes CorpusBytes(std::size_t size) {
  Bytes b(size);
  Corpus().Fill(b.data(), size);
  return b;
}

class Workspace {
 public:
  Workspace() {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "wexo-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    dir_ = pattern;
  }
  ~Workspace() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string File(const std::string& name) const { return (dir_ / name).string(); }

 private:
  fs::path dir_;
};

Workspace& Space() {
  static Workspace space;
  return space;
}

// A zlib stream of plainMiB MB of corpus data, built on first use.
struct StreamFile {
  std::string path;
  std::size_t plainSize;
  std::int64_t packedSize;
};
const StreamFile& Stream(std::size_t plainMiB, int level) {
  static std::map<std::size_t, StreamFile> built;
  auto it = built.find(plainMiB);
  if (it == built.end()) {
    const std::string path = Space().File("stream" + std::to_string(plainMiB));
    WriteStreamFile(path, plainMiB * kMiB, level);
    it = built
             .emplace(plainMiB,
                      StreamFile{path, plainMiB * kMiB, static_cast<std::int64_t>(fs::file_size(path))})
             .first;
  }
  return it->second;
}

// The payload's own streams are made at the best level; the throughput stream is one of them.
const StreamFile& ThroughputStream() { return Stream(64, Z_BEST_COMPRESSION); }

// ---------------------------------------------------------------------------------------------
// InflateSection file to file, and the plain zlib loop it is measured against

void ExtractWithInflateSection(const StreamFile& stream, const std::string& sinkPath) {
  ByteFile source, sink;
  source.Open(ShortText(stream.path));
  sink.Create(ShortText(sinkPath));
  std::uint32_t adler = 0;
  if (!InflateSection(InflateSource::File(source, static_cast<std::int32_t>(stream.packedSize)),
                      InflateSink::File(sink, kUnlimitedSink), adler)) {
    throw std::runtime_error("sink full");
  }
  sink.Close();
  benchmark::DoNotOptimize(adler);
}

// What a program would write without any of our layers: read, inflate into a fresh output buffer,
// write, with the same buffer sizes and the same system calls.
void ExtractWithPlainZlib(const StreamFile& stream, const std::string& sinkPath) {
  const int in = ::open(stream.path.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open(sinkPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  std::vector<std::uint8_t> input(InflateBufferSize), output(InflateBufferSize);
  z_stream s{};
  inflateInit(&s);
  int r = Z_OK;
  while (r != Z_STREAM_END) {
    if (s.avail_in == 0) {
      s.next_in = input.data();
      s.avail_in = static_cast<uInt>(::read(in, input.data(), input.size()));
    }
    s.next_out = output.data();
    s.avail_out = static_cast<uInt>(output.size());
    r = inflate(&s, Z_NO_FLUSH);
    if (r != Z_OK && r != Z_STREAM_END) throw std::runtime_error("inflate");
    const std::size_t produced = output.size() - s.avail_out;
    if (produced > 0 && ::write(out, output.data(), produced) != static_cast<ssize_t>(produced)) {
      throw std::runtime_error("write");
    }
  }
  inflateEnd(&s);
  ::close(in);
  ::close(out);
}

template <void (*Extract)(const StreamFile&, const std::string&)>
void BM_Extract(benchmark::State& state) {
  const StreamFile& stream = ThroughputStream();
  const std::string sink = Space().File("sink");
  for (auto _ : state) Extract(stream, sink);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.plainSize));
}
BENCHMARK(BM_Extract<ExtractWithInflateSection>)
    ->Name("InflateSection/file_to_file/64MB")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->MinTime(0.5);
BENCHMARK(BM_Extract<ExtractWithPlainZlib>)
    ->Name("PlainZlibLoop/file_to_file/64MB")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->MinTime(0.5);

// ---------------------------------------------------------------------------------------------
// Peak memory of one extraction, in a process of its own

// Heap bytes in use, as the C library counts them; the platform heap is malloc on the host.
std::size_t HeapInUse() { return mallinfo2().uordblks; }

struct HeapWatch {
  InflateJob job;
  std::size_t peak;
};
std::uint16_t WatchedWrite(std::uint8_t* buffer, std::uint16_t count, void* job) {
  auto& w = *static_cast<HeapWatch*>(job);
  w.peak = std::max(w.peak, HeapInUse());
  return JobWrite(buffer, count, &w.job);
}
std::uint16_t WatchedRead(std::uint8_t* buffer, std::uint16_t count, void* job) {
  auto& w = *static_cast<HeapWatch*>(job);
  w.peak = std::max(w.peak, HeapInUse());
  return JobRead(buffer, count, &w.job);
}

// The child's whole work: one extraction, then its peak heap growth on stdout.
int RunExtractionChild(const char* source, const char* packedSize, const char* sinkPath) {
  ByteFile in, out;
  in.Open(ShortText(source));
  out.Create(ShortText(sinkPath));
  const std::size_t before = HeapInUse();
  HeapWatch watch{{&in, &out, static_cast<std::int32_t>(std::stoll(packedSize)), kUnlimitedSink, true, true},
                  before};
  std::uint32_t adler = 0;
  const bool complete = InflateStream(WatchedRead, WatchedWrite, &watch, adler);
  out.Close();
  // VmHWM is the peak RSS of this program image alone; the rusage figure the parent could read
  // would also hold the peak of the memory the child shared with its parent before exec.
  std::ifstream status("/proc/self/status");
  long peakRssKb = -1;
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) peakRssKb = std::stol(line.substr(6));
  }
  std::printf("%zu %ld\n", watch.peak - before, peakRssKb);
  return complete ? 0 : 1;
}

std::string SelfPath() { return fs::read_symlink("/proc/self/exe").string(); }

// Runs one extraction in a fresh process: its peak RSS then holds nothing but that extraction and
// the program itself, whatever this process has built or read before. The heap figure is the
// growth of the C library's bytes in use, sampled at every transfer.
void BM_ExtractionPeakMemory(benchmark::State& state) {
  const auto plainMiB = static_cast<std::size_t>(state.range(0));
  const StreamFile& stream = Stream(plainMiB, Z_BEST_SPEED);
  const std::string self = SelfPath(), sink = Space().File("memsink"), report = Space().File("memreport");
  const std::string packed = std::to_string(stream.packedSize);
  long peakRssKb = 0;
  std::size_t peakHeap = 0;
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, report.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const char* argv[] = {self.c_str(),   "--extract-child", stream.path.c_str(),
                          packed.c_str(), sink.c_str(),      nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, self.c_str(), &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
      state.SkipWithError("spawn failed");
      break;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("extraction failed");
      break;
    }
    std::ifstream(report) >> peakHeap >> peakRssKb;
  }
  state.counters["peak_rss_KB"] = static_cast<double>(peakRssKb);
  state.counters["peak_heap_B"] = static_cast<double>(peakHeap);
}
BENCHMARK(BM_ExtractionPeakMemory)
    ->Name("ExtractionPeakMemory/MB")
    ->Arg(16)
    ->Arg(256)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// ReadFromBlock

void BM_ReadFromBlock(benchmark::State& state, pack::BlockKind kind, std::uint16_t request) {
  const std::string path = Space().File(kind == pack::BlockKind::kStored ? "stored.blk" : "deflated.blk");
  const Bytes plain = CorpusBytes(kMiB);
  {
    const Bytes block = pack::WriteChunkedBlock(plain, kind);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
  }
  ByteFile file;
  file.Open(ShortText(path));
  auto reader = std::make_unique<ChunkedBlockReader>();
  std::vector<std::uint8_t> out(kMiB);
  for (auto _ : state) {
    file.Seek(0);
    OpenBlockReader(file, *reader);
    for (std::size_t at = 0; at < kMiB; at += request) ReadFromBlock(*reader, out.data() + at, request);
    CloseBlockReader(*reader);
    benchmark::DoNotOptimize(out.data());
  }
  if (out != plain) state.SkipWithError("read other bytes");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kMiB));
}
BENCHMARK_CAPTURE(BM_ReadFromBlock, stored_1MB_1B_requests, pack::BlockKind::kStored, 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadFromBlock, stored_1MB_4096B_requests, pack::BlockKind::kStored, 4096)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadFromBlock, deflated_1MB_1B_requests, pack::BlockKind::kDeflated, 1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadFromBlock, deflated_1MB_4096B_requests, pack::BlockKind::kDeflated, 4096)
    ->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------------------------------------
// CRC-32

template <bool kOurs>
void BM_Crc32(benchmark::State& state) {
  const Bytes data = CorpusBytes(kMiB);
  for (auto _ : state) {
    std::uint32_t sum = 0;
    for (std::size_t at = 0; at < data.size(); at += ChunkSize) {
      sum ^= kOurs ? Crc32Of(data.data() + at, ChunkSize)
                   : static_cast<std::uint32_t>(crc32(0, data.data() + at, ChunkSize));
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Crc32<true>)->Name("Crc32Of/4096B_chunks");
BENCHMARK(BM_Crc32<false>)->Name("ZlibCrc32/4096B_chunks");

// The inflater's checksum pass over each written chunk, beside zlib's adler32, which it replaces on
// processors with vector sums.
template <bool kOurs>
void BM_Adler32(benchmark::State& state) {
  const Bytes data = CorpusBytes(kMiB);
  for (auto _ : state) {
    std::uint32_t sum = 1;
    for (std::size_t at = 0; at + InflateBufferSize <= data.size(); at += InflateBufferSize) {
      sum = kOurs ? Adler32Update(sum, data.data() + at, InflateBufferSize)
                  : static_cast<std::uint32_t>(adler32(sum, data.data() + at, InflateBufferSize));
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(
      static_cast<std::int64_t>(state.iterations() * (data.size() / InflateBufferSize) * InflateBufferSize));
}
BENCHMARK(BM_Adler32<true>)->Name("Adler32Update/32000B_chunks");
BENCHMARK(BM_Adler32<false>)->Name("ZlibAdler32/32000B_chunks");

// ---------------------------------------------------------------------------------------------
// The ratios, from the runs the console reporter has shown

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(::isatty(1) != 0 ? OO_ColorTabular : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      const std::string name =
          run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
      auto bps = run.counters.find("bytes_per_second");
      if (bps != run.counters.end()) rates_[name].push_back(static_cast<double>(bps->second));
      for (const auto& [counter, value] : run.counters) memory_[name][counter] = value;
    }
  }

  void PrintRatios() const {
    std::printf(
        "\nRatios of throughput, median run of each (best run in brackets); these machines are noisy\n");
    Ratio("InflateSection / plain zlib loop, file to file, 64 MB", "InflateSection/file_to_file/64MB",
          "PlainZlibLoop/file_to_file/64MB", 0.95);
    Ratio("ReadFromBlock stored, 1-byte / 4096-byte requests", "BM_ReadFromBlock/stored_1MB_1B_requests",
          "BM_ReadFromBlock/stored_1MB_4096B_requests", 0);
    Ratio("ReadFromBlock deflated, 1-byte / 4096-byte requests", "BM_ReadFromBlock/deflated_1MB_1B_requests",
          "BM_ReadFromBlock/deflated_1MB_4096B_requests", 0);
    Ratio("ReadFromBlock 4096-byte requests, deflated / stored",
          "BM_ReadFromBlock/deflated_1MB_4096B_requests", "BM_ReadFromBlock/stored_1MB_4096B_requests", 0);
    Ratio("Crc32Of / zlib crc32", "Crc32Of/4096B_chunks", "ZlibCrc32/4096B_chunks", 0);
    Ratio("Adler32Update / zlib adler32", "Adler32Update/32000B_chunks", "ZlibAdler32/32000B_chunks", 0);
    for (const char* counter : {"peak_rss_KB", "peak_heap_B"}) {
      const double small = Counter("ExtractionPeakMemory/MB/16", counter);
      const double large = Counter("ExtractionPeakMemory/MB/256", counter);
      const double unit = std::string(counter) == "peak_rss_KB" ? 1024.0 : 1.0;
      const double growth = (large - small) * unit;
      std::printf("  extraction peak %s, 256 MB stream - 16 MB stream: %+.0f bytes (%s; limit 65536)\n",
                  counter, growth, growth <= 65536 ? "within" : "OUTSIDE");
    }
  }

 private:
  void Ratio(const char* what, const std::string& a, const std::string& b, double floor) const {
    const auto ia = rates_.find(a), ib = rates_.find(b);
    if (ia == rates_.end() || ib == rates_.end()) return;
    const double median = Median(ia->second) / Median(ib->second);
    const double best = *std::max_element(ia->second.begin(), ia->second.end()) /
                        *std::max_element(ib->second.begin(), ib->second.end());
    std::printf("  %s: %.3f [%.3f]%s\n", what, median, best,
                floor == 0 ? "" : (median >= floor ? " (within 5%)" : " (SLOWER by more than 5%)"));
  }
  static double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
  double Counter(const std::string& run, const char* counter) const {
    const auto it = memory_.find(run);
    if (it == memory_.end()) return 0;
    const auto c = it->second.find(counter);
    return c == it->second.end() ? 0 : static_cast<double>(c->second);
  }

  std::map<std::string, std::vector<double>> rates_;
  std::map<std::string, std::map<std::string, double>> memory_;
};

}  // namespace
}  // namespace wexo

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--extract-child") == 0) {
    return wexo::RunExtractionChild(argv[2], argv[3], argv[4]);
  }
  // Repetitions of the two extraction loops are shuffled among each other, so that a busy spell of
  // the machine does not fall on one of them only.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  wexo::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
