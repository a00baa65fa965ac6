// The runs of a packed folder in version 3's form: each run's files read once (and hashed), put
// through the x86 branch filter when they are executables, and compressed as one zstd frame or one
// LZMA2 stream, runs on a pool of threads, written in order.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "format/wexo_bcj.h"
#include "format/wexo_layout.h"
#include "pack/folder_writer.h"

namespace wexo::pack {

/// Files that share one run, and the code in it that goes through the x86 branch filter.
struct RunPlan {
  std::vector<std::size_t> Files;    // in the manifest's order
  std::uint64_t Plain = 0;           // the files' sizes added up
  std::vector<wexo_bcj_range> Code;  // from the run's start, rising
  // A segment of a split file (Files holds it alone): Plain bytes of it from FileOffset.
  bool Split = false;
  std::uint32_t Segment = 0;
  std::uint64_t FileOffset = 0;
};

/// The codec and its settings of a level, the same on every system, so that every build makes the
/// same bytes.
struct RunSettings {
  bool Lzma2 = false;  // LZMA2 (WEXO_RUN_CODEC_LZMA2), else zstd
  // zstd
  int Level = 19;
  int WindowLogMax = WEXO_RUN_WINDOW_LOG_MAX;
  bool LongMatches = false;
  // LZMA2: xz's preset (0 to 9, extreme or not), the dictionary at most 2^DictionaryLogMax (and
  // never past the run), and its longest match
  std::uint32_t Preset = 9;
  bool Extreme = false;
  int DictionaryLogMax = 26;
  std::uint32_t NiceLength = 273;
  /// The most bytes the planner puts in one run of several files, and the most files.
  std::uint64_t RunSize = WEXO_RUN_SIZE;
  std::size_t FilesPerRun = 2500;
  static RunSettings Of(Compression compression);
};

/// The code sections of an x86 or x64 PE image (by content, not by name), from the file's start;
/// none for any other file. Raises FolderError when it cannot be read.
std::vector<wexo_bcj_range> CodeOf(const FolderEntry& entry);

/// Writes each run (its codec byte, then its stream, or its pieces stored when that is not
/// smaller) to emit in the order of runs, filling each file's digest; returns the bytes each run
/// took. threads is the most runs compressed at once (fewer when memory would pass the budget).
/// Raises FolderError for a file that cannot be read or changes while it is read, and what emit raises.
std::vector<std::uint64_t> WriteCodedRuns(std::vector<FolderEntry>& entries, const std::vector<RunPlan>& runs,
                                          Compression compression, unsigned threads,
                                          const std::function<void(std::span<const std::uint8_t>)>& emit,
                                          const std::function<void(std::uint64_t)>& progress);

/// Gives each empty file its digest, having seen that it is still empty. Raises FolderError when
/// it cannot be read or is no longer empty.
void ReadEmptyFiles(std::vector<FolderEntry>& entries);

/// Bytes of memory one thread takes for a run of plain bytes at the settings (the coder's tables
/// and the stream held until its turn), for the thread budget.
std::size_t RunMemory(const RunSettings& settings, std::uint64_t plain);

}  // namespace wexo::pack
