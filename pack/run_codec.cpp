// Version 3's runs: read, filtered and compressed one run per thread (zstd or LZMA2), written in
// the runs' order.
#include "pack/run_codec.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
// The advanced API (parameter sets, memory estimates): zstd is linked statically from one pinned source.
#define ZSTD_STATIC_LINKING_ONLY
#include <lzma.h>
#include <zstd.h>

#include "format/wexo_bcj.h"
#include "format/wexo_layout.h"

namespace wexo::pack {

namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;
// The pool's memory stays within this, whatever the folder holds (the goal is 1 GB for the tool).
constexpr std::size_t kBudget = std::size_t{896} << 20;

int WindowLogFor(const RunSettings& settings, std::uint64_t plain) {
  int log = ZSTD_WINDOWLOG_MIN;
  while (log < settings.WindowLogMax && (std::uint64_t{1} << log) < plain) ++log;
  return log;
}

// The smallest dictionary (xz's own floor) to 2^max: no larger than the run, since a dictionary
// past the run's bytes holds nothing and a reader would still take it.
std::uint32_t DictionaryFor(const RunSettings& settings, std::uint64_t plain) {
  std::uint32_t size = LZMA_DICT_SIZE_MIN;
  while (size < (std::uint32_t{1} << settings.DictionaryLogMax) && size < plain) size <<= 1;
  return size;
}

// One coder per thread, zstd's or LZMA2's as the run's settings say.
class Compressor {
 public:
  Compressor() : z_(ZSTD_createCCtx()) {
    if (z_ == nullptr) throw std::bad_alloc();
  }
  ~Compressor() {
    ZSTD_freeCCtx(z_);
    lzma_end(&x_);
  }
  Compressor(const Compressor&) = delete;
  Compressor& operator=(const Compressor&) = delete;

  // Every parameter is set, none left to the library's defaults of its machine. LZMA2's stream
  // begins with its dictionary byte.
  void Begin(const RunSettings& settings, std::uint64_t plain, Bytes& out) {
    lzma2_ = settings.Lzma2;
    if (lzma2_) {
      lzma_options_lzma options;
      if (lzma_lzma_preset(&options, settings.Preset | (settings.Extreme ? LZMA_PRESET_EXTREME : 0)))
        throw std::runtime_error("LZMA2: no such preset");
      options.dict_size = DictionaryFor(settings, plain);
      options.nice_len = settings.NiceLength;
      lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
      std::uint8_t property = 0;
      Check(lzma_properties_encode(filters, &property));
      out.push_back(property);
      Check(lzma_raw_encoder(&x_, filters));
      return;
    }
    Check(ZSTD_CCtx_reset(z_, ZSTD_reset_session_and_parameters));
    Check(ZSTD_CCtx_setParameter(z_, ZSTD_c_compressionLevel, settings.Level));
    Check(ZSTD_CCtx_setParameter(z_, ZSTD_c_windowLog, WindowLogFor(settings, plain)));
    Check(ZSTD_CCtx_setParameter(z_, ZSTD_c_enableLongDistanceMatching, settings.LongMatches ? 1 : 2));
    Check(ZSTD_CCtx_setParameter(z_, ZSTD_c_checksumFlag, 0));  // each file's SHA-256 covers its content
    Check(ZSTD_CCtx_setParameter(z_, ZSTD_c_contentSizeFlag, 1));
    Check(ZSTD_CCtx_setParameter(z_, ZSTD_c_nbWorkers, 0));
    Check(ZSTD_CCtx_setPledgedSrcSize(z_, plain));
  }
  void Feed(const std::uint8_t* data, std::size_t size, bool end, Bytes& out) {
    std::uint8_t buffer[1 << 16];
    if (lzma2_) {
      // liblzma copies from next_in even when avail_in is 0, and memcpy takes no null pointer.
      static const std::uint8_t kNone = 0;
      x_.next_in = size > 0 ? data : &kNone;
      x_.avail_in = size;
      for (;;) {
        x_.next_out = buffer;
        x_.avail_out = sizeof buffer;
        const lzma_ret result = lzma_code(&x_, end ? LZMA_FINISH : LZMA_RUN);
        out.insert(out.end(), buffer, buffer + (sizeof buffer - x_.avail_out));
        if (result == LZMA_STREAM_END) return;
        Check(result);
        if (!end && x_.avail_in == 0) return;
      }
    }
    ZSTD_inBuffer in{data, size, 0};
    const ZSTD_EndDirective mode = end ? ZSTD_e_end : ZSTD_e_continue;
    for (;;) {
      ZSTD_outBuffer o{buffer, sizeof buffer, 0};
      const std::size_t left = Check(ZSTD_compressStream2(z_, &o, &in, mode));
      out.insert(out.end(), buffer, buffer + o.pos);
      if (end ? left == 0 : in.pos == in.size) return;
    }
  }

 private:
  static std::size_t Check(std::size_t result) {
    if (ZSTD_isError(result)) throw std::runtime_error(std::string("zstd: ") + ZSTD_getErrorName(result));
    return result;
  }
  static void Check(lzma_ret result) {
    if (result == LZMA_MEM_ERROR) throw std::bad_alloc();
    if (result != LZMA_OK) throw std::runtime_error("LZMA2: error " + std::to_string(result));
  }
  ZSTD_CCtx* z_;
  lzma_stream x_ = LZMA_STREAM_INIT;
  bool lzma2_ = false;
};

// Reads the run's files in order, a chunk at a time, into sink. With hash, fills each file's
// digest; without, checks the file still has it (the second reading of a run stored whole).
void ReadRun(std::vector<FolderEntry>& entries, const RunPlan& run, bool hash,
             const std::function<void(const std::uint8_t*, std::size_t)>& sink) {
  Bytes buffer(kChunk);
  for (const std::size_t i : run.Files) {
    FolderEntry& e = entries[i];
    std::ifstream file(e.Source, std::ios::binary);
    if (!file) throw FolderError(e.Path, "it cannot be opened for reading");
    // A segment of a split file: its bytes alone, its own digest; the file's is the writer's.
    if (run.Split && !file.seekg(static_cast<std::streamoff>(run.FileOffset)))
      throw FolderError(e.Path, "it changed size while it was read");
    Sha256 digest;
    for (std::uint64_t left = run.Split ? run.Plain : e.Size; left > 0;) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
      file.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(n));
      if (static_cast<std::size_t>(file.gcount()) != n)
        throw FolderError(e.Path, "it changed size while it was read");
      digest.Update(buffer.data(), n);
      sink(buffer.data(), n);
      left -= n;
    }
    // One byte more than the size is asked for, to see that the file did not grow meanwhile.
    char beyond;
    if (!run.Split || run.FileOffset + run.Plain == e.Size) {
      file.read(&beyond, 1);
      if (file.gcount() != 0) throw FolderError(e.Path, "it changed size while it was read");
    }
    const Sha256Digest made = digest.Final();
    Sha256Digest& kept = run.Split ? e.SegmentDigests[run.Segment] : e.Digest;
    if (hash)
      kept = made;
    else if (made != kept)
      throw FolderError(e.Path, "it changed while it was read");
  }
}

void StoreU32(Bytes& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The run's bytes as stored pieces, for a run zstd does not shrink.
Bytes StoredRun(std::vector<FolderEntry>& entries, const RunPlan& run) {
  Bytes out{WEXO_RUN_CODEC_PIECES};
  std::size_t inPiece = 0;
  ReadRun(entries, run, false, [&](const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
      if (inPiece == 0) StoreU32(out, WEXO_STORED_PIECE);
      const std::size_t n = std::min(size, std::size_t{WEXO_PIECE_SIZE} - inPiece);
      out.insert(out.end(), data, data + n);
      data += n, size -= n;
      inPiece = (inPiece + n) % WEXO_PIECE_SIZE;
    }
  });
  return out;
}

Bytes EncodeRun(std::vector<FolderEntry>& entries, const RunPlan& run, const RunSettings& settings,
                Compressor& compressor) {
  const bool filtered = !run.Code.empty();
  const unsigned codec = settings.Lzma2 ? (filtered ? WEXO_RUN_CODEC_LZMA2_X86 : WEXO_RUN_CODEC_LZMA2)
                                        : (filtered ? WEXO_RUN_CODEC_ZSTD_X86 : WEXO_RUN_CODEC_ZSTD);
  Bytes out{static_cast<std::uint8_t>(codec)};
  if (filtered) {
    StoreU32(out, static_cast<std::uint32_t>(run.Code.size()));
    for (const wexo_bcj_range& r : run.Code) {
      StoreU32(out, r.offset);
      StoreU32(out, r.size);
    }
  }
  compressor.Begin(settings, run.Plain, out);
  // Bytes wait here until no branch that starts in them reaches past what was read.
  Bytes pending;
  std::uint32_t position = 0;
  std::size_t next = 0;
  ReadRun(entries, run, true, [&](const std::uint8_t* data, std::size_t size) {
    if (!filtered) return compressor.Feed(data, size, false, out);
    pending.insert(pending.end(), data, data + size);
    const std::size_t final = wexo_bcj_x86_ranges(pending.data(), pending.size(), position, run.Code.data(),
                                                  run.Code.size(), &next, 1, 0);
    compressor.Feed(pending.data(), final, false, out);
    position += static_cast<std::uint32_t>(final);
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(final));
  });
  if (!pending.empty())
    wexo_bcj_x86_ranges(pending.data(), pending.size(), position, run.Code.data(), run.Code.size(), &next, 1,
                        1);
  compressor.Feed(pending.data(), pending.size(), true, out);
  const std::uint64_t pieces = (run.Plain + WEXO_PIECE_SIZE - 1) / WEXO_PIECE_SIZE;
  if (out.size() >= WEXO_RUN_CODEC_SIZE + run.Plain + pieces * WEXO_PIECE_HEADER_SIZE)
    return StoredRun(entries, run);
  return out;
}

// Workers take runs in order, at most `ahead` of them past the oldest not yet written, so memory
// stays bounded while the writer waits for a slow run.
class RunPool {
 public:
  RunPool(std::vector<FolderEntry>& entries, const std::vector<RunPlan>& runs, const RunSettings& settings,
          unsigned threads)
      : entries_(entries),
        runs_(runs),
        settings_(settings),
        ahead_(std::size_t{threads} + 1),
        done_(runs.size()) {
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { Work(); });
  }
  ~RunPool() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }
  Bytes Take(std::size_t k) {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return done_[k].has_value() || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    Bytes bytes = std::move(*done_[k]);
    done_[k].reset();
    written_ = k + 1;
    wake_.notify_all();
    return bytes;
  }

 private:
  void Work() {
    try {
      Compressor compressor;
      for (;;) {
        std::size_t k;
        {
          std::unique_lock lock(mutex_);
          wake_.wait(
              lock, [&] { return stop_ || failure_ || (next_ < runs_.size() && next_ < written_ + ahead_); });
          if (stop_ || failure_ || next_ >= runs_.size()) return;
          k = next_++;
        }
        Bytes bytes = EncodeRun(entries_, runs_[k], settings_, compressor);
        {
          std::lock_guard lock(mutex_);
          done_[k] = std::move(bytes);
        }
        ready_.notify_all();
      }
    } catch (...) {
      std::lock_guard lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
      ready_.notify_all();
      wake_.notify_all();
    }
  }

  std::vector<FolderEntry>& entries_;
  const std::vector<RunPlan>& runs_;
  const RunSettings settings_;
  const std::size_t ahead_;
  std::vector<std::optional<Bytes>> done_;
  std::size_t next_ = 0, written_ = 0;
  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable wake_, ready_;
  std::exception_ptr failure_;
  bool stop_ = false;
};

}  // namespace

// Measured on the benchmark's folders (bench/README.md): LZMA2 beats zstd at every setting within
// a reader's memory, most on Wine's DLLs with their debug information (34.7 MB against 38.1 MB at
// runs of 32 MiB), and takes longer. The default is xz's preset 6 with a dictionary of 8 MiB (16 and
// 32 MiB were 0.5 % and 0.9 % smaller, at 1.4 and 1.8 times the time: a thread's coder takes about
// 11 times its dictionary, so fewer threads fit the memory budget); max is preset 9, extreme, with
// a dictionary of 64 MiB over runs of up to 512 MiB, one thread each (4.5 % smaller than the default
// on the DLLs). zstd keeps level 19 with a window of the run's size.
RunSettings RunSettings::Of(Compression compression) {
  RunSettings s;
  s.Lzma2 = compression != Compression::kZstd;
  if (compression == Compression::kMax) {
    s.Preset = 9;
    s.Extreme = true;
    s.DictionaryLogMax = 26;
    s.NiceLength = 273;
    s.RunSize = std::uint64_t{512} << 20;
    s.FilesPerRun = SIZE_MAX;  // the size is all max is for
  } else {
    s.Preset = 6;
    s.DictionaryLogMax = 23;
    s.NiceLength = 64;
  }
  return s;
}

void ReadEmptyFiles(std::vector<FolderEntry>& entries) {
  RunPlan empty;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (!entries[i].Folder && entries[i].Size == 0) empty.Files.push_back(i);
  ReadRun(entries, empty, true, [](const std::uint8_t*, std::size_t) {});
}

// Only the code: in the rest (data, resources, debug information) an E8 byte is seldom a call, and
// converting it would only cost.
std::vector<wexo_bcj_range> CodeOf(const FolderEntry& entry) {
  std::vector<wexo_bcj_range> code;
  if (entry.Size < 0x40) return code;
  Bytes head(static_cast<std::size_t>(std::min<std::uint64_t>(entry.Size, 65536)));
  std::ifstream file(entry.Source, std::ios::binary);
  if (!file) throw FolderError(entry.Path, "it cannot be opened for reading");
  file.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  const std::size_t n = static_cast<std::size_t>(file.gcount());
  const auto u16 = [&](std::size_t at) { return static_cast<std::uint32_t>(head[at] | head[at + 1] << 8); };
  const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  const auto u64 = [&](std::size_t at) { return std::uint64_t{u32(at)} | std::uint64_t{u32(at + 4)} << 32; };
  const auto add = [&](std::uint64_t start, std::uint64_t size) {
    if (size > 0 && start < entry.Size)
      code.push_back({static_cast<std::uint32_t>(start),
                      static_cast<std::uint32_t>(std::min<std::uint64_t>(size, entry.Size - start))});
  };
  // An ELF file for x86 or x86-64 (little-endian), the shared libraries and programs of Linux: its
  // executable loadable segments, as the program headers near its start give them.
  static constexpr std::uint8_t kElf[] = {0x7F, 'E', 'L', 'F'};
  if (n >= 64 && std::equal(kElf, kElf + 4, head.begin()) && head[5] == 1) {
    const bool wide = head[4] == 2;
    const std::uint32_t machine = u16(18);
    if ((wide && machine == 62) || (!wide && head[4] == 1 && machine == 3)) {
      const std::uint64_t phoff = wide ? u64(32) : u32(28);
      const std::size_t phentsize = u16(wide ? 54 : 42), phnum = u16(wide ? 56 : 44);
      for (std::size_t k = 0;
           k < phnum && phentsize >= (wide ? 56u : 32u) && phoff + phentsize * (k + 1) <= n; ++k) {
        const std::size_t at = static_cast<std::size_t>(phoff + phentsize * k);
        constexpr std::uint32_t kLoad = 1, kExecute = 1;
        if (u32(at) != kLoad || (u32(at + (wide ? 4 : 24)) & kExecute) == 0) continue;
        add(wide ? u64(at + 8) : u32(at + 4), wide ? u64(at + 32) : u32(at + 16));
      }
    }
  } else if (wexo_is_x86_image(head.data(), n)) {
    const std::size_t pe = u32(0x3C);
    if (n - pe < 24) return code;
    const std::size_t sections = pe + 24 + u16(pe + 20), count = u16(pe + 6);
    for (std::size_t k = 0; k < count && sections + 40 * (k + 1) <= n; ++k) {
      const std::size_t at = sections + 40 * k;
      constexpr std::uint32_t kCode = 0x20, kExecute = 0x20000000;
      if ((u32(at + 36) & (kCode | kExecute)) != 0) add(u32(at + 20), u32(at + 16));
    }
  }
  std::sort(code.begin(), code.end(),
            [](const wexo_bcj_range& a, const wexo_bcj_range& b) { return a.offset < b.offset; });
  // Sections that overlap (a crafted image may do so) become one range.
  std::vector<wexo_bcj_range> merged;
  for (const wexo_bcj_range& r : code) {
    if (!merged.empty() && r.offset <= merged.back().offset + merged.back().size) {
      merged.back().size =
          std::max(merged.back().offset + merged.back().size, r.offset + r.size) - merged.back().offset;
    } else {
      merged.push_back(r);
    }
  }
  return merged;
}

std::size_t RunMemory(const RunSettings& settings, std::uint64_t plain) {
  const std::size_t waiting =
      static_cast<std::size_t>(std::min<std::uint64_t>(plain, settings.RunSize)) / 2 + 2 * kChunk;
  if (settings.Lzma2) {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, settings.Preset | (settings.Extreme ? LZMA_PRESET_EXTREME : 0));
    options.dict_size = DictionaryFor(settings, plain);
    options.nice_len = settings.NiceLength;
    const lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    return static_cast<std::size_t>(lzma_raw_encoder_memusage(filters)) + waiting;
  }
  // zstd's own estimate faults with long matches on before its parameters are resolved, so it is
  // made here from the tables the level takes: the window, the match finder's two tables of u32,
  // and the long-match table (a 64th of the window in 8-byte slots), with room for the rest.
  const int windowLog = WindowLogFor(settings, plain);
  const ZSTD_compressionParameters p = ZSTD_getCParams(settings.Level, plain, 0);
  const std::size_t estimate =
      (std::size_t{1} << windowLog) + (std::size_t{4} << std::min<unsigned>(p.chainLog, 30)) +
      (std::size_t{4} << std::min<unsigned>(p.hashLog, 30)) +
      (settings.LongMatches ? std::size_t{8} << (windowLog - 6) : 0) + (std::size_t{8} << 20);
  // The frame waits whole until its turn; executables and text shrink to well under half.
  return estimate + waiting;
}

std::vector<std::uint64_t> WriteCodedRuns(std::vector<FolderEntry>& entries, const std::vector<RunPlan>& runs,
                                          Compression compression, unsigned threads,
                                          const std::function<void(std::span<const std::uint8_t>)>& emit,
                                          const std::function<void(std::uint64_t)>& progress) {
  const RunSettings settings = RunSettings::Of(compression);
  std::uint64_t largest = 0;
  for (const RunPlan& run : runs) largest = std::max(largest, run.Plain);
  // Each thread and each frame waiting counts once.
  const std::size_t perThread = RunMemory(settings, largest);
  threads = static_cast<unsigned>(std::clamp<std::size_t>(std::min<std::size_t>(threads, kBudget / perThread),
                                                          1, std::max<std::size_t>(runs.size(), 1)));
  std::vector<std::uint64_t> sizes(runs.size());
  RunPool pool(entries, runs, settings, threads);
  for (std::size_t k = 0; k < runs.size(); ++k) {
    const Bytes bytes = pool.Take(k);
    emit(bytes);
    sizes[k] = bytes.size();
    if (progress) progress(runs[k].Plain);
  }
  return sizes;
}

}  // namespace wexo::pack
