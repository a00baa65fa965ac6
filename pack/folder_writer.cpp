// Writes a packed folder: the sorted walk with every name checked, the runs planned, then either
// compressed whole by pack/run_codec.cpp or (--compression deflate) their pieces deflated on a pool
// of threads with a fixed number of pieces in flight, and the manifest.
#include "pack/folder_writer.h"

#include <zlib.h>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <tuple>
#include <unordered_map>

#include "format/wexo_layout.h"
#include "format/wexo_manifest.h"
#include "format/wexo_names.h"
#include "pack/run_codec.h"
#ifdef _WIN32
#include <windows.h>
#endif

namespace wexo::pack {

namespace {

namespace fs = std::filesystem;

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The name's bytes as the system gives them: on POSIX not necessarily UTF-8, which is checked.
std::string NameBytes(const fs::path& name) {
#ifdef _WIN32
  return Utf8(name);
#else
  return name.native();
#endif
}

// The path as the code points Windows compares names by (format/wexo_case_fold.h), so that two
// paths Windows takes for one have one key.
std::u32string FoldedPath(const std::string& path) {
  std::u32string folded;
  std::size_t at = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(path.data());
  while (at < path.size()) folded.push_back(wexo_fold_next(p, path.size(), &at));
  return folded;
}

// A FILETIME, kept inside the times a manifest takes (1601 and before is its first step).
[[maybe_unused]] std::uint64_t FileTimeOf(fs::file_time_type time) {
  const auto since1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::file_clock::to_sys(time).time_since_epoch());
  const std::int64_t seconds = since1970.count() / 1000000000 - (since1970.count() % 1000000000 < 0 ? 1 : 0);
  const auto nanoseconds = static_cast<std::uint32_t>(since1970.count() - seconds * 1000000000);
  return wexo_write_time_from_unix(seconds, nanoseconds);
}

std::uint32_t AttributesOf(const fs::path& path, const fs::file_status& status) {
  std::uint32_t attributes = 0;
  if ((status.permissions() & fs::perms::owner_write) == fs::perms::none)
    attributes |= WEXO_ENTRY_ATTRIBUTE_READONLY;
#ifdef _WIN32
  const DWORD windows = GetFileAttributesW(path.c_str());
  if (windows != INVALID_FILE_ATTRIBUTES) {
    attributes = 0;
    if (windows & FILE_ATTRIBUTE_READONLY) attributes |= WEXO_ENTRY_ATTRIBUTE_READONLY;
    if (windows & FILE_ATTRIBUTE_HIDDEN) attributes |= WEXO_ENTRY_ATTRIBUTE_HIDDEN;
  }
#else
  (void)path;
#endif
  return attributes;
}

void CheckPath(const std::string& path) {
  std::size_t at = 0;
  if (const char* fault = wexo_path_fault(path.data(), path.size(), &at)) throw FolderError(path, fault);
}

void Walk(const fs::path& folder, const std::string& prefix, std::vector<FolderEntry>& entries) {
  std::vector<std::pair<std::string, fs::path>> names;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    names.emplace_back(NameBytes(it->path().filename()), it->path());
  if (error)
    throw FolderError(prefix.empty() ? "." : prefix, "the folder cannot be read: " + error.message());
  std::sort(names.begin(), names.end());
  for (auto& [name, source] : names) {
    const std::string shown = prefix.empty() ? name : prefix + "\\" + name;
    if (name.find('\\') != std::string::npos)
      throw FolderError(shown, "the name holds a backslash, which Windows reads as a separator");
    CheckPath(shown);
    const fs::file_status status = fs::symlink_status(source, error);
    if (error) throw FolderError(shown, "it cannot be read: " + error.message());
    FolderEntry entry;
    entry.Path = shown;
    entry.Source = source;
    entry.Attributes = AttributesOf(source, status);
    if (fs::is_symlink(status))
      throw FolderError(
          shown, "it is a symbolic link, which wexo does not follow; put the file it names in its place");
#ifdef _WIN32
    // The system's own FILETIME: the C runtime's stat, under std::filesystem, keeps whole seconds.
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(source.c_str(), GetFileExInfoStandard, &data))
      throw FolderError(shown, "its time cannot be read");
    entry.WriteTime = std::clamp<std::uint64_t>(
        std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32 | data.ftLastWriteTime.dwLowDateTime,
        WEXO_WRITE_TIME_MIN, WEXO_WRITE_TIME_MAX);
#else
    const fs::file_time_type time = fs::last_write_time(source, error);
    if (error) throw FolderError(shown, "its time cannot be read: " + error.message());
    entry.WriteTime = FileTimeOf(time);
#endif
    if (fs::is_directory(status)) {
      entry.Folder = true;
      entry.Attributes &=
          ~WEXO_ENTRY_ATTRIBUTE_READONLY;  // a folder's read-only bit means nothing to Windows
      entries.push_back(std::move(entry));
      Walk(source, shown, entries);
    } else if (fs::is_regular_file(status)) {
      entry.Size = fs::file_size(source, error);
      if (error) throw FolderError(shown, "its size cannot be read: " + error.message());
      if (entry.Size > WEXO_FILE_SIZE_MAX)
        throw FolderError(shown,
                          "it is " + std::to_string(entry.Size) +
                              " bytes; a packed folder takes files of at most 2147483647 (2^31 - 1) bytes, "
                              "as the installer's offsets are signed 32-bit");
      entries.push_back(std::move(entry));
    } else {
      throw FolderError(shown, "it is neither a file nor a folder (a device, a pipe or a socket)");
    }
  }
}

// --- Compression ------------------------------------------------------------------------------

// zlib's deflate at level 9 on every system: the one deflater both the host tool and wexo.exe have
// (Debian's zlib1g and libz-mingw-w64 are one zlib), so both make the same bytes. libdeflate's level
// 9 was 2 % smaller and faster, but Debian has no mingw build of it, and the deflate runs are the
// old layout now, kept for readers that take nothing else.
class PieceCompressor {
 public:
  explicit PieceCompressor(Compression) {
    if (deflateInit2(&z_, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
  }
  ~PieceCompressor() { deflateEnd(&z_); }
  PieceCompressor(const PieceCompressor&) = delete;
  PieceCompressor& operator=(const PieceCompressor&) = delete;

  /// What one compressor holds: zlib's deflate at memLevel 9, with its window.
  static std::size_t Memory(Compression) { return std::size_t{1} << 18; }

  /// The raw deflate stream's length in out, or 0 when it would not be shorter than the input.
  std::size_t Compress(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    if (in.size() < 2) return 0;
    const std::size_t room = std::min(out.size(), in.size() - 1);
    if (deflateReset(&z_) != Z_OK) throw std::bad_alloc();
    z_.next_in = const_cast<std::uint8_t*>(in.data());
    z_.avail_in = static_cast<uInt>(in.size());
    z_.next_out = out.data();
    z_.avail_out = static_cast<uInt>(room);
    const int result = deflate(&z_, Z_FINISH);
    return result == Z_STREAM_END ? static_cast<std::size_t>(z_.total_out) : 0;
  }

 private:
  z_stream z_{};
};

// A piece's buffers, reused: its bytes, and the deflated form when that is shorter.
struct Slot {
  Bytes In = Bytes(WEXO_PIECE_SIZE);
  Bytes Out = Bytes(WEXO_PIECE_SIZE);
  std::size_t Plain = 0, Packed = 0;  // Packed 0: stored
  bool Ready = false;
};

// Workers take pieces in the order they were filled and mark each ready; the writer waits for the
// oldest. At most slots.size() pieces exist at once, whatever the folder holds.
class Pool {
 public:
  Pool(unsigned threads, std::size_t slots, Compression compression) : slots_(slots) {
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this, compression] { Work(compression); });
  }
  ~Pool() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }
  Slot& At(std::uint64_t sequence) { return slots_[sequence % slots_.size()]; }
  std::size_t Capacity() const { return slots_.size(); }
  void Submit(std::uint64_t sequence) {
    {
      std::lock_guard lock(mutex_);
      At(sequence).Ready = false;
      queue_.push_back(sequence);
    }
    wake_.notify_one();
  }
  Slot& Wait(std::uint64_t sequence) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return At(sequence).Ready || failure_; });
    if (failure_) std::rethrow_exception(failure_);
    return At(sequence);
  }

 private:
  void Work(Compression compression) {
    try {
      PieceCompressor compressor(compression);
      for (;;) {
        std::uint64_t sequence;
        {
          std::unique_lock lock(mutex_);
          wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
          if (stop_) return;
          sequence = queue_.front();
          queue_.erase(queue_.begin());
        }
        Slot& slot = At(sequence);
        slot.Packed = compressor.Compress(std::span(slot.In.data(), slot.Plain), slot.Out);
        {
          std::lock_guard lock(mutex_);
          slot.Ready = true;
        }
        done_.notify_all();
      }
    } catch (...) {
      std::lock_guard lock(mutex_);
      failure_ = std::current_exception();
      done_.notify_all();
    }
  }

  std::vector<Slot> slots_;
  std::vector<std::thread> workers_;
  std::vector<std::uint64_t> queue_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  std::exception_ptr failure_;
  bool stop_ = false;
};

void StoreU32(Bytes& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void StoreU64(Bytes& out, std::uint64_t value) {
  StoreU32(out, static_cast<std::uint32_t>(value));
  StoreU32(out, static_cast<std::uint32_t>(value >> 32));
}
void StoreU16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Files that share one stream of pieces, and where its pieces landed.
struct Run : RunPlan {
  std::uint64_t DataSize = 0;  // the bytes its pieces take
};

// What groups files of alike kind: the extension (ASCII case folded), then the name.
std::pair<std::string, std::string_view> KindKey(const std::string& path) {
  const std::size_t slash = path.rfind('\\');
  const std::string_view name = std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
  const std::size_t dot = name.rfind('.');
  std::string extension(dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1));
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return {std::move(extension), name};
}

// Small files share runs, so that deflate takes many of them as one stream: on its own each short
// file starts with an empty window, and a folder of small files packed far worse than tar.gz. Files
// of one extension (and then one name) go together, as they are alike wherever they lie (4 % smaller
// than runs of path neighbours on /usr/share). A run never passes a piece unless it is one file, so
// a reader that opens a file in the middle of a run inflates at most one piece in front of it.
// Runs come in the data in the order of their first files, their files' bytes in manifest order,
// as the reader's one-pass check of the manifest takes them.
// With zstd and LZMA2, runs are long (RunSettings::RunSize) so that matches reach across files, and
// executables come first, together whatever their extension, as one filter serves them all. A run
// also takes at most filesPerRun files: the setup program decodes a run on one thread, and where
// files are small its time goes to creating them, so many small files need many runs to keep its
// threads busy.
// A file with SegmentSizes is split instead: a run for each WEXO_SEGMENT_SIZE bytes of it, so that
// the setup program reads one large file on several threads (and pack compresses it so too).
// The stock setup program decodes a run a thread, on as many threads as the machine has cores, up
// to 16: folding to multiples of 8 keeps both 8 and 16 threads busy to the end.
constexpr std::size_t kSetupThreads = 8;

std::vector<Run> RunsOf(const std::vector<FolderEntry>& entries, std::uint64_t limit, bool filter,
                        std::size_t filesPerRun, bool balance) {
  std::vector<std::size_t> files;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (!entries[i].Folder && entries[i].Size > 0) files.push_back(i);
  std::vector<std::pair<std::string, std::string_view>> keys(entries.size());
  std::vector<std::vector<wexo_bcj_range>> code(entries.size());
  std::vector<bool> executable(entries.size());
  for (const std::size_t i : files) {
    keys[i] = KindKey(entries[i].Path);
    if (filter) code[i] = CodeOf(entries[i]);
    executable[i] = !code[i].empty();
  }
  std::sort(files.begin(), files.end(), [&](std::size_t a, std::size_t b) {
    const bool ea = !executable[a], eb = !executable[b];
    return std::tie(ea, keys[a], a) < std::tie(eb, keys[b], b);  // entries are in manifest order already
  });
  std::vector<Run> segments;
  for (const std::size_t i : files) {
    if (entries[i].SegmentSizes.empty()) continue;
    for (std::uint32_t k = 0; k < entries[i].SegmentSizes.size(); ++k) {
      Run& s = segments.emplace_back();
      s.Files = {i};
      s.Split = true;
      s.Segment = k;
      s.FileOffset = std::uint64_t{k} * WEXO_SEGMENT_SIZE;
      s.Plain = wexo_segment_plain(entries[i].Size, k);
      // The code ranges that lie in the segment, from its start.
      for (const wexo_bcj_range& r : code[i]) {
        const std::uint64_t from = std::max<std::uint64_t>(r.offset, s.FileOffset);
        const std::uint64_t to =
            std::min<std::uint64_t>(std::uint64_t{r.offset} + r.size, s.FileOffset + s.Plain);
        if (from < to)
          s.Code.push_back(
              {static_cast<std::uint32_t>(from - s.FileOffset), static_cast<std::uint32_t>(to - from)});
      }
    }
  }
  std::erase_if(files, [&](std::size_t i) { return !entries[i].SegmentSizes.empty(); });
  const auto cut = [&](std::uint64_t capacity) {
    std::vector<Run> made;
    for (const std::size_t i : files) {
      if (made.empty() || made.back().Plain + entries[i].Size > capacity ||
          made.back().Files.size() >= filesPerRun)
        made.emplace_back();
      made.back().Files.push_back(i);
      made.back().Plain += entries[i].Size;
    }
    return made;
  };
  std::vector<Run> runs = cut(limit);
  // On a machine of kSetupThreads cores, of a folder a little over eight runs long, the ninth run
  // would take a second turn on one thread and nearly double the install. So a few runs past a multiple of
  // the threads fold into that multiple, each at most a quarter longer (the smallest length that does it):
  // measured on the Windows binaries, 8 runs instead of 9.
  const std::size_t fewer = runs.size() / kSetupThreads * kSetupThreads;
  if (balance && fewer > 0 && fewer < runs.size() && cut(limit + limit / 4).size() <= fewer) {
    std::uint64_t low = limit, high = limit + limit / 4;
    while (high - low > 1) {
      const std::uint64_t middle = low + (high - low) / 2;
      (cut(middle).size() <= fewer ? high : low) = middle;
    }
    runs = cut(high);
  }
  // The code ranges in the run's own order of bytes: its files in manifest order.
  for (Run& run : runs) {
    std::sort(run.Files.begin(), run.Files.end());
    std::uint64_t at = 0;
    for (const std::size_t i : run.Files) {
      for (const wexo_bcj_range& r : code[i])
        run.Code.push_back({static_cast<std::uint32_t>(at + r.offset), r.size});
      at += entries[i].Size;
    }
  }
  runs.insert(runs.end(), segments.begin(), segments.end());
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) {
    return std::tie(a.Files.front(), a.Segment) < std::tie(b.Files.front(), b.Segment);
  });
  return runs;
}

// Reads the files one piece of a run at a time, and hashes each file as it goes; the empty files
// last, which take no piece.
class FileFeed {
 public:
  FileFeed(std::vector<FolderEntry>& entries, const std::vector<Run>& runs)
      : entries_(entries), runs_(runs) {}
  /// Fills slot with the next piece and run with its run's index; false when every file is read.
  bool Next(Slot& slot, std::size_t& run) {
    for (; run_ < runs_.size() && done_ == runs_[run_].Plain; ++run_) done_ = 0, file_in_run_ = 0;
    if (run_ >= runs_.size()) {
      for (FolderEntry& e : entries_)
        if (!e.Folder && e.Size == 0) Take(e, nullptr, 0);
      return false;
    }
    const Run& r = runs_[run_];
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(r.Plain - done_, WEXO_PIECE_SIZE));
    for (std::size_t filled = 0; filled < n;) {
      FolderEntry& e = entries_[r.Files[file_in_run_]];
      filled += Take(e, slot.In.data() + filled, n - filled);
      if (!open_) ++file_in_run_;
    }
    slot.Plain = n;
    done_ += n;
    run = run_;
    return true;
  }

 private:
  // At most room bytes of e into to; closes it at its end.
  std::size_t Take(FolderEntry& e, std::uint8_t* to, std::size_t room) {
    if (!open_) {
      file_.open(e.Source, std::ios::binary);
      if (!file_) throw FolderError(e.Path, "it cannot be opened for reading");
      open_ = true;
      left_ = e.Size;
      hash_.emplace();
    }
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left_, room));
    if (n > 0) {
      file_.read(reinterpret_cast<char*>(to), static_cast<std::streamsize>(n));
      if (static_cast<std::size_t>(file_.gcount()) != n)
        throw FolderError(e.Path, "it changed size while it was read");
      hash_->Update(to, n);
      left_ -= n;
    }
    if (left_ == 0) Close(e);
    return n;
  }

  // One byte more than the size is asked for, to see that the file did not grow while it was read.
  void Close(FolderEntry& e) {
    char beyond;
    file_.read(&beyond, 1);
    if (file_.gcount() != 0) throw FolderError(e.Path, "it changed size while it was read");
    e.Digest = hash_->Final();
    file_.close();
    file_.clear();
    open_ = false;
  }

  std::vector<FolderEntry>& entries_;
  const std::vector<Run>& runs_;
  std::size_t run_ = 0, file_in_run_ = 0;
  std::uint64_t done_ = 0;  // bytes of the current run read
  std::ifstream file_;
  bool open_ = false;
  std::uint64_t left_ = 0;
  std::optional<Sha256> hash_;
};

// Marks each file larger than a segment for splitting; whether any is.
bool SplitLargeFiles(std::vector<FolderEntry>& entries) {
  bool any = false;
  for (FolderEntry& e : entries) {
    const std::uint32_t n = e.Folder ? 0 : wexo_segment_count(WEXO_MANIFEST_VERSION, e.Size);
    e.SegmentSizes.assign(n, 0);
    e.SegmentDigests.assign(n, Sha256Digest{});
    any = any || n > 0;
  }
  return any;
}

// A split file's own digest, from a second reading in order (its segments were hashed apart, on
// several threads), which must give the segments' digests again.
void HashSplitFiles(std::vector<FolderEntry>& entries) {
  Bytes buffer(1u << 20);
  for (FolderEntry& e : entries) {
    if (e.SegmentDigests.empty()) continue;
    std::ifstream file(e.Source, std::ios::binary);
    if (!file) throw FolderError(e.Path, "it cannot be opened for reading");
    Sha256 whole;
    for (std::uint32_t k = 0; k < e.SegmentDigests.size(); ++k) {
      Sha256 segment;
      for (std::uint64_t left = wexo_segment_plain(e.Size, k); left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffer.size()));
        file.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(n));
        if (static_cast<std::size_t>(file.gcount()) != n)
          throw FolderError(e.Path, "it changed size while it was read");
        whole.Update(buffer.data(), n);
        segment.Update(buffer.data(), n);
        left -= n;
      }
      if (segment.Final() != e.SegmentDigests[k]) throw FolderError(e.Path, "it changed while it was read");
    }
    e.Digest = whole.Final();
  }
}

// The runs lie back to back; a folder's or an empty file's place is where the data so far ends.
void PlaceRuns(std::vector<FolderEntry>& entries, const std::vector<Run>& runs) {
  std::uint64_t at = 0;
  std::size_t next = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    while (next < runs.size() && runs[next].Files.front() == i) at += runs[next++].DataSize;
    entries[i].DataOffset = static_cast<std::uint32_t>(at);
    entries[i].DataSize = 0;
  }
  at = 0;
  for (const Run& run : runs) {
    for (const std::size_t i : run.Files) {
      // A split file's data is its segments' back to back, from the first one's place.
      if (run.Split) entries[i].SegmentSizes[run.Segment] = static_cast<std::uint32_t>(run.DataSize);
      if (run.Split && run.Segment > 0) {
        entries[i].DataSize += static_cast<std::uint32_t>(run.DataSize);
        continue;
      }
      entries[i].DataOffset = static_cast<std::uint32_t>(at);
      entries[i].DataSize = static_cast<std::uint32_t>(run.DataSize);
    }
    at += run.DataSize;
  }
}

}  // namespace

std::vector<FolderEntry> ScanFolder(const fs::path& root) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(root, error);
  if (error || !fs::is_directory(status))
    throw FolderError(Utf8(root),
                      fs::is_symlink(status) ? "it is a symbolic link, not a folder" : "it is no folder");
  std::vector<FolderEntry> entries;
  Walk(root, {}, entries);
  if (entries.size() > WEXO_MANIFEST_ENTRY_MAX)
    throw FolderError(Utf8(root), "it holds " + std::to_string(entries.size()) +
                                      " files and folders, more than the " +
                                      std::to_string(WEXO_MANIFEST_ENTRY_MAX) + " a manifest takes");
  std::unordered_map<std::u32string, std::size_t> seen;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (wexo_setup_reserved_path(entries[i].Path.data(), entries[i].Path.size()))
      throw FolderError(entries[i].Path,
                        "the setup program keeps this name for itself at the top of the installation "
                        "folder (" WEXO_UNINSTALLER_NAME ", " WEXO_UNINSTALL_LIST_NAME ")");
    const auto [place, added] = seen.emplace(FoldedPath(entries[i].Path), i);
    if (!added)
      throw FolderError(entries[i].Path,
                        "its name differs from \"" + entries[place->second].Path +
                            "\" only in case (by Unicode's case folding), and Windows folders "
                            "do not tell case apart");
  }
  return entries;
}

FolderDataSummary WriteFolderData(std::vector<FolderEntry>& entries, Compression compression, ByteSink& out,
                                  std::uint64_t maxDataSize, unsigned threads,
                                  const std::function<void(std::uint64_t, std::uint64_t)>& progress) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  const unsigned requested = threads;
  // A piece takes 2 MiB (its bytes and room for the deflated form); each thread has one in work and
  // two more are read or written meanwhile, and each thread its compressor (zlib's, 0.25 MiB).
  // Memory stays within a budget whatever the folder holds: 12 threads. (Beyond the pieces, memory
  // grows only with the number of entries, whose manifest is held.)
  constexpr std::size_t kBudget = 36u << 20;
  const std::size_t perThread = (std::size_t{2} << 20) + PieceCompressor::Memory(compression);
  threads = static_cast<unsigned>(std::min<std::size_t>(
      {threads, 12u, std::max<std::size_t>(1, (kBudget - (std::size_t{4} << 20)) / perThread)}));
  std::uint64_t total = 0;
  for (const FolderEntry& e : entries) total += e.Size;

  FolderDataSummary summary;
  std::uint64_t written = 0, done = 0;
  const auto emit = [&](std::span<const std::uint8_t> bytes) {
    if (bytes.size() > maxDataSize - written)
      throw FolderTooLarge(
          "the folder's data would pass " + std::to_string(maxDataSize) +
          " bytes, the most the installer's signed 32-bit offsets leave it (2^31 - 1 in all)");
    out.Write(bytes);
    written += bytes.size();
  };
  if (compression != Compression::kDeflate) {
    const RunSettings settings = RunSettings::Of(compression);
    // The densest level keeps a large file whole in its long run: a segment starts from nothing.
    const bool split = compression != Compression::kMax && SplitLargeFiles(entries);
    std::vector<Run> runs = RunsOf(entries, settings.RunSize, true, settings.FilesPerRun, true);
    const std::vector<RunPlan> plans(runs.begin(), runs.end());
    const std::vector<std::uint64_t> sizes =
        WriteCodedRuns(entries, plans, compression, requested, emit, [&](std::uint64_t n) {
          done += n;
          if (progress) progress(done, total);
        });
    for (std::size_t k = 0; k < runs.size(); ++k) runs[k].DataSize = sizes[k];
    ReadEmptyFiles(entries);
    HashSplitFiles(entries);
    PlaceRuns(entries, runs);
    summary.Version = split ? WEXO_MANIFEST_VERSION : WEXO_MANIFEST_VERSION_CODECS;
  } else {
    std::vector<Run> runs = RunsOf(entries, WEXO_PIECE_SIZE, false, entries.size(), false);
    Pool pool(threads, std::size_t{threads} + 2, compression);
    FileFeed feed(entries, runs);
    std::vector<std::size_t> owner(pool.Capacity());
    std::uint64_t filled = 0, drained = 0;
    bool more = true;
    while (more || drained < filled) {
      while (more && filled - drained < pool.Capacity()) {
        std::size_t run = 0;
        more = feed.Next(pool.At(filled), run);
        if (!more) break;
        owner[filled % pool.Capacity()] = run;
        pool.Submit(filled++);
      }
      if (drained == filled) break;
      Slot& slot = pool.Wait(drained);
      Bytes header;
      StoreU32(header, slot.Packed != 0 ? static_cast<std::uint32_t>(slot.Packed) : WEXO_STORED_PIECE);
      emit(header);
      emit(slot.Packed != 0 ? std::span<const std::uint8_t>(slot.Out.data(), slot.Packed)
                            : std::span<const std::uint8_t>(slot.In.data(), slot.Plain));
      runs[owner[drained % pool.Capacity()]].DataSize +=
          WEXO_PIECE_HEADER_SIZE + (slot.Packed != 0 ? slot.Packed : slot.Plain);
      done += slot.Plain;
      ++drained;
      if (progress) progress(done, total);
    }
    PlaceRuns(entries, runs);
    summary.Version = WEXO_MANIFEST_VERSION_PIECES;
  }
  if (progress) progress(total, total);
  summary.DataSize = written;
  summary.Densest = compression == Compression::kMax;
  return summary;
}

namespace {

// The setup options behind the texts, each record checked by the rules the reader applies.
template <typename IsFile>
void AppendOptions(Bytes& m, const ProductFacts& product, const IsFile& isFile) {
  Bytes options;
  const auto record = [&](unsigned kind, const std::vector<std::string>& texts) {
    Bytes r;
    for (unsigned i = 0; i < texts.size(); ++i) {
      const std::string& text = texts[i];
      if (const char* fault = wexo_option_text_fault(kind, i, text.data(), text.size()))
        throw FolderError(text, std::string("the ") + wexo_option_text_name(kind, i) + " " + fault);
      StoreU16(r, static_cast<std::uint16_t>(text.size()));
      r.insert(r.end(), text.begin(), text.end());
    }
    options.push_back(static_cast<std::uint8_t>(kind));
    StoreU32(options, static_cast<std::uint32_t>(r.size()));
    options.insert(options.end(), r.begin(), r.end());
  };
  if (!product.License.empty()) {
    if (const char* fault = wexo_license_fault(product.License.data(), product.License.size()))
      throw FolderError("", std::string("the license ") + fault);
    options.push_back(WEXO_OPTION_LICENSE);
    StoreU32(options, static_cast<std::uint32_t>(product.License.size()));
    options.insert(options.end(), product.License.begin(), product.License.end());
  }
  if (product.Shortcuts.size() > WEXO_OPTION_RECORD_MAX || product.FileTypes.size() > WEXO_OPTION_RECORD_MAX)
    throw FolderError("", "more than " + std::to_string(WEXO_OPTION_RECORD_MAX) + " shortcuts or file types");
  for (const ProductFacts::Shortcut& s : product.Shortcuts) {
    record(WEXO_OPTION_SHORTCUT, {s.Program, s.Name});
    if (!isFile(s.Program)) throw FolderError(s.Program, "the shortcut's program is no file of the folder");
  }
  if (!product.Url.empty()) record(WEXO_OPTION_URL, {product.Url});
  if (!product.HelpUrl.empty()) record(WEXO_OPTION_HELP_URL, {product.HelpUrl});
  for (const ProductFacts::FileType& t : product.FileTypes)
    record(WEXO_OPTION_ASSOCIATION, {t.Extension, t.ProgId, t.Description});
  StoreU32(m, static_cast<std::uint32_t>(options.size()));
  m.insert(m.end(), options.begin(), options.end());
}

}  // namespace

Bytes EncodeManifest(const std::vector<FolderEntry>& entries, const ProductFacts& product,
                     const FolderDataSummary& data) {
  static constexpr std::uint8_t kSignature[] = {WEXO_MANIFEST_SIGNATURE_BYTES};
  std::uint64_t total = 0;
  for (const FolderEntry& e : entries) total += e.Size;
  Bytes m(kSignature, kSignature + sizeof kSignature);
  StoreU32(m, data.Version != 0 ? data.Version : WEXO_MANIFEST_VERSION);
  StoreU32(m, static_cast<std::uint32_t>(entries.size()));
  StoreU64(m, total);
  StoreU32(m, static_cast<std::uint32_t>(data.DataSize));
  StoreU32(m, (product.AllUsers ? WEXO_MANIFEST_FLAG_ALL_USERS : 0u) |
                  (data.Densest ? WEXO_MANIFEST_FLAG_DENSEST : 0u) |
                  (product.DesktopShortcut ? WEXO_MANIFEST_FLAG_DESKTOP_SHORTCUT : 0u) |
                  (product.ScopeChoice ? WEXO_MANIFEST_FLAG_SCOPE_CHOICE : 0u) |
                  (product.HasOptions() ? WEXO_MANIFEST_FLAG_OPTIONS : 0u));
  m.insert(m.end(), std::size_t{WEXO_MANIFEST_RESERVED_SIZE}, 0);
  const std::string* const texts[WEXO_MANIFEST_TEXT_COUNT] = {&product.Name,      &product.Version,
                                                              &product.Publisher, &product.FolderName,
                                                              &product.AppId,     &product.StartMenu};
  for (unsigned i = 0; i < WEXO_MANIFEST_TEXT_COUNT; ++i) {
    const std::string& text = *texts[i];
    if (const char* fault = wexo_product_text_fault(i, text.data(), text.size()))
      throw FolderError(text, std::string("the ") + wexo_product_text_names[i] + " " + fault);
    StoreU16(m, static_cast<std::uint16_t>(text.size()));
    m.insert(m.end(), text.begin(), text.end());
  }
  const auto isFile = [&](const std::string& path) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const FolderEntry& e) { return !e.Folder && e.Path == path; });
  };
  if (!product.StartMenu.empty() && !isFile(product.StartMenu))
    throw FolderError(product.StartMenu, "the Start-menu program is no file of the folder");
  if (product.HasOptions()) AppendOptions(m, product, isFile);
  for (const FolderEntry& e : entries) {
    m.push_back(e.Folder ? WEXO_ENTRY_KIND_FOLDER : WEXO_ENTRY_KIND_FILE);
    m.push_back(static_cast<std::uint8_t>(e.Attributes));
    StoreU16(m, static_cast<std::uint16_t>(e.Path.size()));
    StoreU64(m, e.Size);
    StoreU64(m, e.WriteTime);
    StoreU32(m, e.DataOffset);
    StoreU32(m, e.DataSize);
    if (e.Folder) {
      m.insert(m.end(), std::size_t{32}, 0);
    } else {
      m.insert(m.end(), e.Digest.begin(), e.Digest.end());
    }
    m.insert(m.end(), e.Path.begin(), e.Path.end());
    for (std::size_t k = 0; k < e.SegmentSizes.size(); ++k) {
      StoreU32(m, e.SegmentSizes[k]);
      m.insert(m.end(), e.SegmentDigests[k].begin(), e.SegmentDigests[k].end());
    }
  }
  if (m.size() > WEXO_MANIFEST_SIZE_MAX)
    throw FolderError(entries.empty() ? std::string() : entries.front().Path,
                      "the folder's manifest would be " + std::to_string(m.size()) +
                          " bytes, more than the " + std::to_string(WEXO_MANIFEST_SIZE_MAX) +
                          " a manifest may take");
  return m;
}

std::string DefaultAppId(const std::string& publisher, const std::string& productName) {
  // RFC 9562 version 8 (a name-based UUID of a hash of one's own choosing, here SHA-256), because
  // the format's one digest is SHA-256.
  std::string name = "wexo application id";
  name.push_back('\0');
  name += publisher;
  name.push_back('\0');
  name += productName;
  Sha256Digest d = Sha256Of(name.data(), name.size());
  d[6] = static_cast<std::uint8_t>((d[6] & 0x0F) | 0x80);
  d[8] = static_cast<std::uint8_t>((d[8] & 0x3F) | 0x80);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string id = "{";
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) id.push_back('-');
    id.push_back(kHex[d[i] >> 4]);
    id.push_back(kHex[d[i] & 15]);
  }
  return id + "}";
}

}  // namespace wexo::pack
