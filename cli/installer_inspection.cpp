// The structural walk of an installer, in the order in which the loader reads it.
#include "cli/installer_inspection.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "cli/file_io.h"
#include "cli/progress.h"
#include "cli/tool_error.h"
#include "messages/messages_file_format.h"
#include "platform/sha256.h"
#include "storage/block_format.h"
#include "storage/block_scan.h"
#include "storage/counted_record.h"
#include "storage/counted_record_format.h"
#include "storage/stream_inflater.h"
#include "storage/zlib_errors.h"

namespace wexo::cli {

namespace {

using pack::Bytes;

// More plain data than a messages file can use is never read by anyone; the walk stops there.
constexpr std::size_t kMessagesPlainLimit = 1u << 20;
constexpr std::size_t kSetupDataPlainLimit = std::numeric_limits<std::int32_t>::max();
// The loader's own reads of the setup program's stream: a file that ends inside one of them is
// refused by the loader even where the stream itself ends sooner, and passes where it does not.
constexpr std::size_t kStreamPiece = InflateBufferSize;

std::string Hex32(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

std::string IncompleteDownload(std::int64_t size, std::int64_t declared) {
  return "it looks like an incomplete download (file is " + std::to_string(size) +
         " bytes, the installer declares " + std::to_string(declared) + ")";
}

// Damage and SizeMismatch exclude each other: the sizes are compared where the scan reported no
// fault. Callers dereference Damage when HeaderSound is false, so an unsound header has to come
// with a fault. Plain keeps the bytes won before the damage, which may still be enough for the
// loader.
struct PartScan {
  BlockLayout Layout;
  bool HeaderSound = false;
  Bytes Plain;
  std::optional<Fault> Damage;        // the first damage met, behind Plain's bytes
  std::optional<Fault> SizeMismatch;  // a deflated block whose PlainSize differs from its data
};

// The storage scan of one block, with its faults in the tool's words.
PartScan ScanBlock(const FileView& file, std::int64_t offset, const std::string& name,
                   std::size_t plainLimit) {
  PartScan scan;
  scan.Layout.Offset = offset;
  const std::string where = "the " + name + " block at " + DescribeOffset(offset);
  const std::string fileEnd = " runs past the end of the file (" + std::to_string(file.Size()) + " bytes)";
  const ReadAtProc read = [&file](std::int64_t at, std::uint8_t* into, std::size_t count) {
    const Bytes bytes = file.Read(at, count);
    std::copy(bytes.begin(), bytes.end(), into);
    return bytes.size();
  };

  // A stream that inflates past its recorded PlainSize is a fault already, so the walk keeps no
  // more of a large one than the header announces. The header is read once more for that, since
  // the limit must be known before the scan inflates.
  if (plainLimit > kMessagesPlainLimit && offset <= file.Size() - kBlockHeaderSize) {
    const Bytes bytes = file.Read(offset, kBlockHeaderSize);
    const BlockHeader h = DecodeBlockHeader(std::span(bytes).first<kBlockHeaderSize>());
    if (h.PackedSize != kStoredBlock) {
      plainLimit = std::min<std::size_t>(
          plainLimit, std::max<std::size_t>(std::size_t{h.PlainSize} + 1, kMessagesPlainLimit));
    }
  }
  wexo::BlockScan scanned = ScanChunkedBlock(read, file.Size(), offset, plainLimit);
  scan.HeaderSound = scanned.HeaderSound;
  BlockLayout& layout = scan.Layout;
  layout.Deflated = scanned.Deflated;
  layout.PackedSize = scanned.Header.PackedSize;
  layout.PlainSize = scanned.Header.PlainSize;
  layout.ChunkCount = scanned.ChunkCount;
  layout.End = scanned.End;
  scan.Plain = std::move(scanned.Plain);
  if (scanned.Fault) {
    const BlockFault& f = *scanned.Fault;
    const std::string chunkName = "chunk " + std::to_string(f.Chunk) + " of " +
                                  std::to_string(layout.ChunkCount) + " at " + DescribeOffset(f.Offset);
    std::string text;
    switch (f.Kind) {
      case BlockFaultKind::kHeaderPastEnd:
        text = "its header" + fileEnd;
        break;
      case BlockFaultKind::kHeaderCrc:
        text = "its header CRC " + Hex32(f.Stored) + " does not match the header's bytes (" +
               Hex32(f.Computed) + ")";
        break;
      case BlockFaultKind::kChunkPastEnd:
        text = chunkName + fileEnd;
        break;
      case BlockFaultKind::kChunkCrc:
        text = chunkName + ": its CRC " + Hex32(f.Stored) + " does not match its data (" + Hex32(f.Computed) +
               ")";
        break;
      case BlockFaultKind::kStreamDamaged:
        text = "its zlib stream is damaged in " + chunkName + " (zlib: " + f.ZlibMessage + ")";
        break;
      case BlockFaultKind::kStreamCutShort:
        text = "its data ends before its zlib stream does (the stream is cut short)";
        break;
    }
    scan.Damage = Fault{f.Offset, where + ": " + text};
  } else if (layout.Deflated && (!scanned.StreamEnded || scan.Plain.size() != layout.PlainSize)) {
    scan.SizeMismatch = Fault{offset + kPlainSizeAt,
                              where + ": its header records PlainSize " + std::to_string(layout.PlainSize) +
                                  ", but its data inflates to " + (scanned.StreamEnded ? "" : "more than ") +
                                  std::to_string(scan.Plain.size()) + " bytes"};
  }
  return scan;
}

// The file came short of a piece of the setup program's compressed bytes.
struct PieceCutShort {};

// The inflater's job for the setup program: the compressed bytes read from the file in pieces of
// kStreamPiece (a cut-off file is named at the piece it cuts), the inflated ones passed to the sink.
// The counts of the job are the index's bounds, applied by the inflater's own rule.
struct SetupProgramJob {
  // Piece starts empty and PieceAt at ExeOffset, so the first refill computes ExeOffset + 0 as its
  // position and needs no special case. Both sizes must be non-negative, which LocatePayload has
  // checked before.
  SetupProgramJob(const FileView& file, const PayloadIndex& index, const SetupProgramSink& sink,
                  Progress& progress)
      : File(file), Sink(sink), Watch(progress), PieceAt(index.ExeOffset), Start(index.ExeOffset) {
    Bounds.SourceLeft = index.ExeCompressedSize;
    Bounds.SinkLeft = index.ExeSize;
  }
  // The file offset behind the last byte handed to the inflater.
  std::int64_t HandedOut() const { return PieceAt + static_cast<std::int64_t>(Piece.size()) - PieceLeft; }

  // File, Sink and Watch are borrowed, so the caller has to keep all three alive until the
  // inflater is done with the job.
  const FileView& File;
  const SetupProgramSink& Sink;
  Progress& Watch;
  // SourceLeft counts what is left of the whole compressed program, while Source points into the
  // current Piece. PieceLeft is what keeps the two from drifting apart.
  InflateJob Bounds{};  // its source is the piece in memory
  Bytes Piece;
  std::size_t PieceLeft = 0;
  std::int64_t PieceAt;  // of the latest piece
  std::int64_t Start;
};

// The inflater's read callback. It refills Piece when that is used up, then hands out at most what
// is left of it, so a call may return less than count. It returns 0 once ExeCompressedSize bytes
// have been handed out.
std::uint16_t ReadSetupProgram(std::uint8_t* buffer, std::uint16_t count, void* job) {
  SetupProgramJob& j = *static_cast<SetupProgramJob*>(job);
  if (j.PieceLeft == 0 && j.Bounds.SourceLeft > 0) {
    const std::int64_t next = j.PieceAt + static_cast<std::int64_t>(j.Piece.size());
    // The last piece is shortened to what the index still grants, so no byte of the messages block
    // is fed to the inflater. An ExeCompressedSize of 150000 is read as 65536, 65536 and 18928
    // bytes.
    const std::size_t want =
        std::min<std::size_t>(static_cast<std::size_t>(j.Bounds.SourceLeft), kStreamPiece);
    // PieceAt moves before the read so that SetupProgram, on catching PieceCutShort, names the
    // piece that failed and not the one before it. The next position was taken from the old
    // Piece's size, which the read replaces.
    j.PieceAt = next;
    j.Piece = j.File.Read(next, want);
    if (j.Piece.size() < want) throw PieceCutShort{};
    j.PieceLeft = want;
    // Every refill replaces the buffer, so Source has to be set anew; the old pointer would refer
    // to the piece that was dropped.
    j.Bounds.Source = j.Piece.data();
    // Progress counts compressed bytes read since ExeOffset, the same unit as the total that
    // SetupProgram gives to Progress. After the second full piece it stands at 131072.
    j.Watch.Update(static_cast<std::uint64_t>(next + static_cast<std::int64_t>(want) - j.Start));
  }
  // The cap at PieceLeft is needed because Bounds.SourceLeft covers pieces not yet in memory and
  // would by itself allow a copy beyond the end of Piece.
  const std::uint16_t n =
      JobRead(buffer, static_cast<std::uint16_t>(std::min<std::size_t>(count, j.PieceLeft)), &j.Bounds);
  j.PieceLeft -= n;
  return n;
}

// The inflater's write callback. Returning 0 for a refused piece makes the inflation end as
// incomplete, which SetupProgram reports as a program larger than ExeSize. With ExeSize 100000 and
// 65535 bytes written, 34465 are left, and a piece of 40000 is refused.
std::uint16_t WriteSetupProgram(std::uint8_t* buffer, std::uint16_t count, void* job) {
  SetupProgramJob& j = *static_cast<SetupProgramJob*>(job);
  // A piece that does not fit is refused whole: nothing beyond ExeSize reaches the sink.
  if (BoundedCount(j.Bounds.SinkLeft, count) < count) return 0;
  if (j.Sink) j.Sink(std::span<const std::uint8_t>(buffer, count));
  j.Bounds.SinkLeft -= count;
  return count;
}

class Walk {
 public:
  Walk(const FileView& file, const InspectOptions& options, Inspection& result)
      : file_(file), options_(options), r_(result), size32_(static_cast<std::int32_t>(file.Size())) {
    r_.FileSize = file.Size();
  }

  void Run() {
    // The certificate table is looked up before the first check, so the result describes it even
    // for a file that has no payload.
    r_.Certificate = CertificateTableOf(file_);
    // The && chain stops at the first step that fails, so no step runs on offsets which an earlier
    // one has rejected. Beyond comes last and returns nothing, since it can only defer.
    if (LocatePayload() && Messages() && SetupData() && SetupProgram() && Digests()) Beyond();
    // A loader fault outranks a deferred one, even one found earlier in the file. If the messages
    // block has a wrong PlainSize and the setup data then lacks its signature, the missing
    // signature is reported and the deferred fault is dropped.
    if (r_.FirstFault) {
      r_.Level = Verdict::kLoaderRefuses;
    } else if (deferred_) {
      r_.FirstFault = deferred_;
      r_.Level = Verdict::kReaderRefuses;
    }
  }

 private:
  // The two levels are told apart here and nowhere else: a check of the loader's fails through
  // Fail, one that only the setup program's reader makes through Defer.

  // A fault the loader meets (level 1): the walk ends here.
  bool Fail(std::int64_t offset, std::string text) {
    // The constant false lets each check end its step with "return Fail(...)", which also stops
    // the chain in Run.
    r_.FirstFault = Fault{offset, std::move(text)};
    return false;
  }
  bool Fail(const Fault& fault) { return Fail(fault.Offset, fault.Text); }
  Sha256 programHash_;  // of the setup program as it inflates
  // Tells Digests whether there is a program hash to finish. It is set when inflation starts, not
  // when it succeeds; a failed inflation ends the walk before Digests could use the partial hash.
  bool programHashed_ = false;
  // A fault only the setup program's reader meets (level 2): the walk goes on, the first is kept.
  void Defer(std::int64_t offset, std::string text) {
    if (!deferred_) deferred_ = Fault{offset, std::move(text)};
  }
  void Defer(const std::optional<Fault>& fault) {
    if (fault) Defer(fault->Offset, fault->Text);
  }

  bool LocatePayload() {
    if (file_.Size() < kMarkerOffset + std::int64_t{kMarkerSize}) {
      return Fail(0, "the file is " + std::to_string(file_.Size()) +
                         " bytes long, too short to hold the payload marker at " +
                         DescribeOffset(kMarkerOffset));
    }
    const Bytes markerBytes = file_.Read(kMarkerOffset, kMarkerSize);
    const PayloadMarker marker = DecodeMarker(std::span(markerBytes).first<kMarkerSize>());
    if (marker.Tag != kMarkerTag) {
      const bool zero =
          std::all_of(markerBytes.begin(), markerBytes.end(), [](std::uint8_t b) { return b == 0; });
      return Fail(kMarkerOffset,
                  "there is no payload marker at " + DescribeOffset(kMarkerOffset) +
                      (zero ? ": the bytes are zero, as in a stub with nothing appended" : ""));
    }
    r_.Marker = marker;
    if (marker.IndexOffsetNot != ~marker.IndexOffset) {
      return Fail(kMarkerOffset + marker_field::kIndexOffsetNot,
                  "the payload marker's IndexOffsetNot " +
                      Hex32(static_cast<std::uint32_t>(marker.IndexOffsetNot)) +
                      " is not the complement of its IndexOffset " +
                      Hex32(static_cast<std::uint32_t>(marker.IndexOffset)));
    }
    const std::int32_t io = marker.IndexOffset;
    if (io < 0)
      return Fail(kMarkerOffset + marker_field::kIndexOffset,
                  "the payload marker's IndexOffset " + std::to_string(io) + " is negative");
    // The index stands at the very end of a complete file, so one that ends before it was cut off.
    if (io + std::int64_t{kIndexSize} > file_.Size()) {
      return Fail(kMarkerOffset + marker_field::kIndexOffset,
                  "the index at " + DescribeOffset(io) + " lies behind the end of the file: " +
                      IncompleteDownload(file_.Size(), io + std::int64_t{kIndexSize}));
    }
    const Bytes indexBytes = file_.Read(io, kIndexSize);  // whole: it lies inside the file
    const PayloadIndex index = DecodeIndex(std::span(indexBytes).first<kIndexSize>());
    if (index.Signature != kIndexSignature) {
      return Fail(
          io, "the payload marker points to " + DescribeOffset(io) + ", but no index signature stands there");
    }
    r_.Index = index;
    if (size32_ < index.TotalSize)
      return Fail(io + index_field::kTotalSize, IncompleteDownload(file_.Size(), index.TotalSize));
    if (index.ExeCompressedSize < 0) {
      return Fail(
          io + index_field::kExeCompressedSize,
          "the index's ExeCompressedSize " + std::to_string(index.ExeCompressedSize) + " is negative");
    }
    if (index.ExeSize < 0)
      return Fail(io + index_field::kExeSize,
                  "the index's ExeSize " + std::to_string(index.ExeSize) + " is negative");
    Layout(index, io);
    return true;
  }

  // The layout rule of the setup program's reader, in the tool's words. The loader goes by the
  // offsets alone, so a layout fault is one of level 2 and the walk goes on to the loader's checks.
  void Layout(const PayloadIndex& x, std::int32_t io) {
    const auto field = [](const char* name, std::int32_t value) {
      return std::string("the index's ") + name + " " + std::to_string(value);
    };
    switch (wexo_index_layout_fault(io, x.TotalSize, x.ExeOffset, x.ExeCompressedSize, x.MessagesOffset,
                                    x.SetupDataOffset, x.DiskDataOffset)) {
      case WEXO_LAYOUT_SOUND:
        return;
      case WEXO_LAYOUT_TOTAL_SIZE:
        return Defer(io + index_field::kTotalSize, field("TotalSize", x.TotalSize) +
                                                       " is not the end of the index (" +
                                                       std::to_string(io + std::int64_t{kIndexSize}) + ")");
      case WEXO_LAYOUT_INSTALLATION_DATA:
        return Defer(io + index_field::kDiskDataOffset,
                     field("DiskDataOffset", x.DiskDataOffset) +
                         (x.DiskDataOffset < std::int32_t{kMinStubSize}
                              ? " lies inside the stub's DOS header"
                              : " lies behind the setup program at " + DescribeOffset(x.ExeOffset)));
      case WEXO_LAYOUT_SETUP_PROGRAM:
        return Defer(io + index_field::kExeCompressedSize,
                     "the setup program at " + DescribeOffset(x.ExeOffset) + " with " +
                         field("ExeCompressedSize", x.ExeCompressedSize) +
                         " does not end where the messages block begins (" +
                         DescribeOffset(x.MessagesOffset) + ")");
      case WEXO_LAYOUT_ORDER:
        return Defer(io + index_field::kSetupDataOffset,
                     field("MessagesOffset", x.MessagesOffset) + ", its SetupDataOffset " +
                         std::to_string(x.SetupDataOffset) + " and the index at " + DescribeOffset(io) +
                         " leave no room for the blocks' headers in between");
    }
    return Defer(io, "the index describes no layout the loader knows");
  }

  // A block with a sound header ends where its header says, and the setup program's reader
  // demands that be where the next part begins; the loader reads no further than it needs.
  void EndsWhereNextBegins(const BlockLayout& block, std::int64_t next, const std::string& what) {
    if (block.End == next) return;
    Defer(block.Offset, what + " ends at " + DescribeOffset(block.End) + ", not where " +
                            (next == r_.Marker->IndexOffset ? "the index" : "the setup data") + " begins (" +
                            DescribeOffset(next) + ")");
  }

  // The loader's seek to a negative offset fails with an I/O error, before it reads a byte.
  bool NotNegative(std::int32_t offset, std::int64_t fieldOffset, const char* field) {
    if (offset >= 0) return true;
    return Fail(IndexField(fieldOffset),
                std::string("the index's ") + field + " " + std::to_string(offset) + " is negative");
  }

  bool Messages() {
    const PayloadIndex& index = *r_.Index;
    const std::int32_t offset = index.MessagesOffset;
    if (!NotNegative(offset, index_field::kMessagesOffset, "MessagesOffset")) return false;
    const PartScan scan = ScanBlock(file_, offset, "messages", kMessagesPlainLimit);
    if (!scan.HeaderSound) return Fail(*scan.Damage);
    r_.MessagesBlock = scan.Layout;
    EndsWhereNextBegins(scan.Layout, index.SetupDataOffset,
                        "the messages block at " + DescribeOffset(offset));
    const Bytes& plain = scan.Plain;
    if (!Need(scan, kMessageFileHeaderOffset + kMessageFileHeaderSize,
              "the messages file's signature and header"))
      return false;
    const std::string file = "the messages file in the block at " + DescribeOffset(offset);
    if (!std::equal(kMessagesSignature.begin(), kMessagesSignature.end(), plain.begin())) {
      return Fail(offset, file + " does not start with its signature \"m1.2.0-----\" and 0x1A");
    }
    const MessageFileHeader header = DecodeMessageFileHeader(
        std::span(plain).subspan(kMessageFileHeaderOffset).first<kMessageFileHeaderSize>());
    if (!MessagesSizeSound(header)) {
      return Fail(offset, file + ": its TotalSizeNot " +
                              Hex32(static_cast<std::uint32_t>(header.TotalSizeNot)) +
                              " is not the complement of its TotalSize " +
                              Hex32(static_cast<std::uint32_t>(header.TotalSize)));
    }
    if (header.Count != MessageCount) {
      return Fail(offset, file + " holds " + std::to_string(header.Count) + " messages, not " +
                              std::to_string(MessageCount));
    }
    if (header.TotalSize > kMaxMessagesFileSize) {
      return Fail(offset, file + " is " + std::to_string(header.TotalSize) + " bytes long, more than the " +
                              std::to_string(kMaxMessagesFileSize) + " the loader takes");
    }
    if (header.TotalSize < 0) {
      return Fail(offset, file + ": its TotalSize " + std::to_string(header.TotalSize) + " is negative");
    }
    const auto total = static_cast<std::size_t>(header.TotalSize);
    if (!Need(scan, total, "whole messages file")) return false;
    r_.MessagesFile.assign(plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(total));
    Defer(scan.Damage);
    Defer(scan.SizeMismatch);
    if (scan.Layout.PlainSize != total) {
      Defer(offset + kPlainSizeAt, "the messages block at " + DescribeOffset(offset) + " holds " +
                                       std::to_string(scan.Layout.PlainSize) +
                                       " plain bytes, but the messages file in it is " +
                                       std::to_string(total));
    }
    return CheckMessagesFileForm(header, offset, file);
  }

  // The loader needs count plain bytes of the block; without them it fails.
  bool Need(const PartScan& scan, std::size_t count, const std::string& what) {
    // Enough plain bytes settle it, whatever damage follows them. If there are too few, recorded
    // damage is the better explanation and is reported in place of the plain shortage.
    if (scan.Plain.size() >= count) return true;
    if (scan.Damage) return Fail(*scan.Damage);
    return Fail(scan.Layout.Offset, "the " + what + " needs " + std::to_string(count) +
                                        " bytes, but the block at " + DescribeOffset(scan.Layout.Offset) +
                                        " holds only " + std::to_string(scan.Plain.size()));
  }

  // The loader's own walk of the entries; that the entries fill the file exactly is what the loader
  // does not check but a well-formed file satisfies, since the setup program reads the same texts.
  bool CheckMessagesFileForm(const MessageFileHeader& header, std::int64_t offset, const std::string& file) {
    const Bytes& m = r_.MessagesFile;
    // The callback does nothing because only the walk's outcome matters here; MessagesFileTexts
    // does the same walk to collect the texts.
    const MessageEntriesWalk walk = WalkMessageEntries(m, header.TextGap, [](std::size_t, auto) {});
    const std::string message = file + ": message " + std::to_string(walk.Id);
    switch (walk.Fault) {
      case EntryFault::kTextsPastEnd:
        return Fail(offset, file + " is too short for its entry sizes and its gap of " +
                                std::to_string(header.TextGap) + " bytes");
      case EntryFault::kEntryPastEnd:
        return Fail(offset,
                    message + " runs past the end of the file's " + std::to_string(m.size()) + " bytes");
      case EntryFault::kNoNul:
        return Fail(offset,
                    message + " has no NUL inside its entry of " + std::to_string(walk.EntrySize) + " bytes");
      case EntryFault::kNone:
        break;
    }
    // MessagesFile was cut to exactly TotalSize bytes, so m.size() stands for TotalSize. If the
    // entries take 8990 of 9000 bytes, the last 10 belong to no message, which is deferred.
    if (walk.End != m.size()) {
      Defer(offset, file + ": its TotalSize " + std::to_string(m.size()) + " differs from the " +
                        std::to_string(walk.End) + " bytes its entries take");
    }
    return true;
  }

  bool SetupData() {
    const PayloadIndex& index = *r_.Index;
    const std::int32_t offset = index.SetupDataOffset;
    if (!NotNegative(offset, index_field::kSetupDataOffset, "SetupDataOffset")) return false;
    const Bytes signature = file_.Read(offset, kSetupDataSignature.size());
    if (signature.size() < kSetupDataSignature.size()) {
      return Fail(offset, "the setup data signature at " + DescribeOffset(offset) +
                              " runs past the end of the file (" + std::to_string(file_.Size()) + " bytes)");
    }
    if (!std::equal(signature.begin(), signature.end(), kSetupDataSignature.begin())) {
      return Fail(offset, "the setup data at " + DescribeOffset(offset) +
                              " does not start with its signature \"w1.2.10--16\" and 0x1A");
    }
    const PartScan scan = ScanBlock(file_, offset + std::int64_t{kSetupDataSignature.size()}, "setup data",
                                    kSetupDataPlainLimit);
    if (!scan.HeaderSound) return Fail(*scan.Damage);
    r_.SetupDataBlock = scan.Layout;
    EndsWhereNextBegins(scan.Layout, r_.Marker->IndexOffset,
                        "the setup data block at " + DescribeOffset(scan.Layout.Offset));
    if (!Need(scan, kCountedLengthSize, "summary record's byte count")) return false;
    const Bytes& plain = scan.Plain;
    const std::uint32_t byteCount = LoadU32LE(plain.data());
    const std::string record = "the summary record in the block at " + DescribeOffset(scan.Layout.Offset);
    if (byteCount > kMaxCountedRecordSize) {
      return Fail(scan.Layout.Offset, record + " declares " + std::to_string(byteCount) +
                                          " bytes, more than " + std::to_string(kMaxCountedRecordSize));
    }
    if (!Need(scan, kCountedLengthSize + std::size_t{byteCount}, "summary record")) return false;
    const auto bytes = std::span(plain).subspan(kCountedLengthSize, byteCount);
    pack::SummaryRecord summary;
    const CountedRecordWalk walk = WalkCountedRecord(
        bytes, kSummaryTextCount, [&summary](std::size_t i, std::span<const std::uint8_t> text) {
          summary.Texts[i].assign(text.begin(), text.end());
        });
    if (walk.TextPastEnd) {
      return Fail(scan.Layout.Offset, record + ": its text " + std::to_string(*walk.TextPastEnd) +
                                          " runs past the record's " + std::to_string(byteCount) + " bytes");
    }
    const std::size_t at = kCountedLengthSize + std::size_t{walk.RawStart};
    const std::size_t end = kCountedLengthSize + byteCount;
    if (end - at > kSummaryFixedSize) {
      return Fail(scan.Layout.Offset, record + " holds " + std::to_string(end - at) +
                                          " fixed bytes, more than " + std::to_string(kSummaryFixedSize));
    }
    std::copy(plain.begin() + static_cast<std::ptrdiff_t>(at),
              plain.begin() + static_cast<std::ptrdiff_t>(end), summary.Fixed.begin());
    r_.SummaryFixedStored = end - at;
    r_.Summary = summary;
    r_.SetupDataTail.assign(plain.begin() + static_cast<std::ptrdiff_t>(end), plain.end());
    Defer(scan.Damage);
    Defer(scan.SizeMismatch);
    return true;
  }

  // The loader compares each part with the record of its image; the tool with the record of the
  // file, which is that image when the file is started. The structural checks come first, since
  // they say more about a fault than a digest that differs.
  bool Digests() {
    std::optional<Sha256Digest> program;
    if (programHashed_) program = programHash_.Final();
    r_.Digests = InspectDigests(file_, *r_.Marker, *r_.Index, program, r_.SetupProgramSize);
    const DigestInspection& d = r_.Digests;
    if (!d.Present) return true;
    // All zero is no record: the loader then makes the checks of a stub without one, and the
    // commands warn that nothing ties the file to the image that runs.
    if (d.State == DigestRecordState::kReserved) return true;
    if (d.State == DigestRecordState::kDamaged)
      return Fail(d.RecordOffset,
                  "the stub's digest record at " + DescribeOffset(d.RecordOffset) + " is damaged");
    for (std::size_t i = 0; i < kDigestParts; ++i) {
      const auto part = static_cast<DigestPart>(i);
      const std::int64_t at = DigestPartOffset(part, *r_.Marker, *r_.Index);
      const bool loaderReads = part != DigestPart::kInstallationData;
      if (!d.Record.Has(part)) {
        if (loaderReads)
          return Fail(d.RecordOffset,
                      std::string("the stub's digest record holds no digest of the ") + DigestPartName(part));
        continue;
      }
      if (d.Verdicts[i] != DigestVerdict::kDiffers) continue;
      const std::string text = std::string("the ") + DigestPartName(part) + " at " + DescribeOffset(at) +
                               " does not have the SHA-256 that the stub's digest record holds";
      if (!loaderReads) {
        Defer(at, text);
        continue;
      }
      return Fail(at, text);
    }
    return true;
  }

  bool SetupProgram() {
    const PayloadIndex& index = *r_.Index;
    const std::string what = "the setup program at " + DescribeOffset(index.ExeOffset);
    if (!NotNegative(index.ExeOffset, index_field::kExeOffset, "ExeOffset")) return false;
    Progress progress(options_.ProgressLabel, options_.ProgressLabel.empty()
                                                  ? 0
                                                  : static_cast<std::uint64_t>(index.ExeCompressedSize));
    programHashed_ = true;
    const SetupProgramSink hashing = [this](std::span<const std::uint8_t> piece) {
      programHash_.Update(piece.data(), piece.size());
      if (options_.Sink) options_.Sink(piece);
    };
    SetupProgramJob job{file_, index, hashing, progress};
    std::uint32_t adler = 0;
    InflateRefusal refusal;
    bool complete = false;
    try {
      complete = InflateStream(ReadSetupProgram, WriteSetupProgram, &job, adler, &refusal);
    } catch (const PieceCutShort&) {
      return Fail(job.PieceAt, what + ": its " + std::to_string(index.ExeCompressedSize) +
                                   " compressed bytes run past the end of the file (" +
                                   std::to_string(file_.Size()) + " bytes)");
    } catch (const EZlibDataError&) {
      return Damaged(job, refusal, what);
    } catch (const EZlibInternalError& e) {
      // Inflate finishing a source that ran dry is the stream going on behind ExeCompressedSize.
      if (e.Code() == Z_BUF_ERROR && job.Bounds.SourceLeft == 0) {
        return Fail(index.ExeOffset + index.ExeCompressedSize,
                    what + ": its zlib stream does not end within its ExeCompressedSize of " +
                        std::to_string(index.ExeCompressedSize) + " bytes");
      }
      if (e.Code() != Z_NEED_DICT) throw;
      return Damaged(job, refusal, what);
    }
    if (!complete) {
      return Fail(IndexField(index_field::kExeSize), what + " inflates to more than the " +
                                                         std::to_string(index.ExeSize) +
                                                         " bytes of the index's ExeSize");
    }
    const auto produced = static_cast<std::uint64_t>(index.ExeSize - job.Bounds.SinkLeft);
    r_.SetupProgramSize = produced;
    if (adler != static_cast<std::uint32_t>(index.ExeAdler32)) {
      return Fail(IndexField(index_field::kExeAdler32),
                  what + " inflates to " + std::to_string(produced) + " bytes with Adler-32 " + Hex32(adler) +
                      ", but the index declares " + Hex32(static_cast<std::uint32_t>(index.ExeAdler32)));
    }
    // ExeSize bounds the loader's extraction; the exact length is the setup program's reader's rule.
    if (produced != static_cast<std::uint64_t>(index.ExeSize)) {
      Defer(IndexField(index_field::kExeSize), what + " inflates to " + std::to_string(produced) +
                                                   " bytes, but the index's ExeSize is " +
                                                   std::to_string(index.ExeSize));
    }
    return true;
  }

  // Where inflate met the damage: the first byte it had not consumed.
  bool Damaged(const SetupProgramJob& job, const InflateRefusal& refusal, const std::string& what) {
    // The inflater may have taken bytes that zlib had not yet used, so these are subtracted. With
    // a piece at 1000 of 500 bytes, 200 not handed out and 50 unused, the damage is reported near
    // 1250.
    const std::int64_t near = job.HandedOut() - refusal.InputLeft;
    return Fail(near, what + ": its zlib stream is damaged near " + DescribeOffset(near) +
                          " (zlib: " + (refusal.Message != nullptr ? refusal.Message : "invalid data") + ")");
  }

  void Beyond() {
    const CertificateTable& table = r_.Certificate;
    if (!table.Present) return;
    const std::int64_t indexEnd = r_.Marker->IndexOffset + std::int64_t{kIndexSize};
    // The table has to begin at or behind the index's end. One that begins earlier cannot cover a
    // payload appended after it, so this is tested before the table's own end.
    if (indexEnd > table.Offset) {
      Defer(r_.Marker->IndexOffset,
            "the payload index at " + DescribeOffset(r_.Marker->IndexOffset) +
                " lies inside or behind the certificate table at " + DescribeOffset(table.Offset) +
                ": sign the installer after packing it, never the stub or a part before");
    } else if (std::int64_t{table.Offset} + table.Size > file_.Size()) {
      Defer(table.Offset, "the certificate table at " + DescribeOffset(table.Offset) + " (" +
                              std::to_string(table.Size) + " bytes) runs past the end of the file (" +
                              std::to_string(file_.Size()) + " bytes)");
    }
  }

  std::int64_t IndexField(std::int64_t fieldOffset) const { return r_.Marker->IndexOffset + fieldOffset; }

  const FileView& file_;
  const InspectOptions& options_;
  Inspection& r_;
  std::int32_t size32_;  // as the loader holds it
  std::optional<Fault> deferred_;
};

}  // namespace

std::string_view VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::kSound:
      return "sound";
    case Verdict::kLoaderRefuses:
      return "loader-refuses";
    case Verdict::kReaderRefuses:
      return "reader-refuses";
  }
  return "loader-refuses";
}

int ExitStatusOf(Verdict verdict) {
  switch (verdict) {
    case Verdict::kSound:
      return kExitOk;
    case Verdict::kLoaderRefuses:
      return kExitNotSound;
    case Verdict::kReaderRefuses:
      return kExitReaderRefuses;
  }
  return kExitNotSound;
}

// Faults of the installer come back in the result. Exceptions are left for what says nothing about
// the file's form, such as an inflater error that SetupProgram rethrows.
Inspection InspectInstaller(const FileView& file, const InspectOptions& options) {
  Inspection result;
  Walk(file, options, result).Run();
  return result;
}

// Accepts a messages file of any length. One too short for its header gives all texts empty, and
// the walk's outcome is ignored, so texts that it does not reach stay empty too.
std::array<std::string, MessageCount> MessagesFileTexts(std::span<const std::uint8_t> m) {
  std::array<std::string, MessageCount> texts;
  if (m.size() < kTextsOffset) return texts;
  const MessageFileHeader header =
      DecodeMessageFileHeader(m.subspan(kMessageFileHeaderOffset).first<kMessageFileHeaderSize>());
  WalkMessageEntries(m, header.TextGap, [&texts](std::size_t id, std::span<const std::uint8_t> entry) {
    const auto* start = reinterpret_cast<const char*>(entry.data());
    // The text ends at its first NUL, and strnlen keeps the search inside the entry if there is
    // none. An entry of 12 bytes that starts with "OK" and a NUL gives a text of 2 characters.
    texts[id].assign(start, ::strnlen(start, entry.size()));
  });
  return texts;
}

// Gives both notations, for reading and for looking the place up in a hex editor: 4096 becomes
// "offset 4096 (0x1000)".
std::string DescribeOffset(std::int64_t offset) {
  char text[48];
  std::snprintf(text, sizeof text, "offset %lld (0x%llX)", static_cast<long long>(offset),
                static_cast<unsigned long long>(offset));
  return text;
}

}  // namespace wexo::cli
