// The tool's check of the digest record; the record is decoded by the loader's own decoder.
#include "cli/digest_inspection.h"

#include <algorithm>

#include "cli/file_io.h"
#include "cli/pe_header.h"
#include "pack/digest_record_writer.h"
#include "platform/sha256.h"

namespace wexo::cli {

namespace {

// Parts are hashed in pieces of 1 MiB, so the memory used does not grow with a part's size.
constexpr std::size_t kHashPiece = 1 << 20;

// Bytes is a copy of its own, since the image buffer it is cut from ends with FindRecord; Offset
// counts from the start of the file.
struct DigestRecordPlaceIn {
  std::uint32_t Offset = 0;
  pack::Bytes Bytes;
};

// A range that leaves the file, or a read that comes up short, counts as kDiffers and not as an
// error, so the other parts still get their verdicts.
DigestVerdict RangeVerdict(const FileView& file, std::int64_t offset, std::uint32_t size,
                           const Sha256Digest& expected) {
  // The offset is checked first, so that the subtraction cannot go negative. In a file of 100
  // bytes, offset 90 with size 20 fails because 20 > 10; offset 100 with size 0 passes and hashes
  // no bytes.
  if (offset < 0 || offset > file.Size() || size > file.Size() - offset) return DigestVerdict::kDiffers;
  Sha256 hash;
  pack::Bytes piece(kHashPiece);
  for (std::uint64_t left = size; left != 0;) {
    const std::size_t want = left < kHashPiece ? static_cast<std::size_t>(left) : kHashPiece;
    const std::size_t got = file.ReadInto(offset, std::span(piece.data(), want));
    if (got != want) return DigestVerdict::kDiffers;
    hash.Update(piece.data(), got);
    offset += static_cast<std::int64_t>(got);
    left -= got;
  }
  return hash.Final() == expected ? DigestVerdict::kMatches : DigestVerdict::kDiffers;
}

// The record is a resource of the PE image, so the image's own headers say how far to read; the
// parts' offsets do not, since a file written by another tool may put them anywhere, even before
// the image ends. A file whose headers do not read holds no record.
std::optional<DigestRecordPlaceIn> FindRecord(const FileView& file) {
  std::int64_t end = 0;
  try {
    const pack::PeImage image =
        pack::ReadPeImage(ReadPeHeaders(file), static_cast<std::uint64_t>(file.Size()));
    // The image ends where its headers or its furthest section's raw data end, whichever is later;
    // the sum below is taken in 64 bits so that it cannot wrap at 32.
    end = image.SizeOfHeaders;
    for (const pack::PeSection& section : image.Sections)
      end = std::max<std::int64_t>(end, std::int64_t{section.RawOffset} + section.RawSize);
  } catch (const pack::FormatError&) {
    return std::nullopt;
  }
  // A section may claim more than a truncated file holds, so the read stops at the file's end.
  const pack::Bytes image = file.Read(0, static_cast<std::size_t>(std::min<std::int64_t>(end, file.Size())));
  const std::optional<pack::DigestRecordPlace> place = pack::FindDigestRecordPlace(image);
  if (!place) return std::nullopt;
  return DigestRecordPlaceIn{place->RecordOffset,
                             pack::Bytes(image.begin() + place->RecordOffset,
                                         image.begin() + place->RecordOffset + place->RecordSize)};
}

}  // namespace

std::optional<pack::Bytes> StubDigestRecord(const FileView& file) {
  std::optional<DigestRecordPlaceIn> found = FindRecord(file);
  if (!found) return std::nullopt;
  return std::move(found->Bytes);
}

std::optional<std::string> UnprotectedWarning(const std::optional<pack::Bytes>& record) {
  DigestRecord decoded;
  // Without a record the decoding is skipped and the warning stands; with one, any state but
  // kReserved gives no warning.
  if (record && DecodeDigestRecord(*record, decoded) != DigestRecordState::kReserved) return std::nullopt;
  return std::string(record ? "the stub's digest record is all zero (no packer filled it in)"
                            : "the stub reserves no digest record") +
         ": the loader starts the installer on the checks of the format alone, and it is not protected "
         "against a file swapped at its path while it starts; wexo pack fills the record";
}

std::optional<std::string> UnprotectedWarning(const DigestInspection& d) {
  return UnprotectedWarning(d.Present ? std::optional<pack::Bytes>(d.RecordBytes) : std::nullopt);
}

std::int64_t DigestPartOffset(DigestPart part, const PayloadMarker& marker, const PayloadIndex& index) {
  switch (part) {
    case DigestPart::kIndex:
      return marker.IndexOffset;
    case DigestPart::kMessages:
      return index.MessagesOffset;
    case DigestPart::kSetupData:
      return index.SetupDataOffset;
    case DigestPart::kSetupProgram:
      return index.ExeOffset;
    case DigestPart::kInstallationData:
      return index.DiskDataOffset;
  }
  // Reached only by a value that is none of the enumerators.
  return 0;
}

DigestInspection InspectDigests(const FileView& file, const PayloadMarker& marker, const PayloadIndex& index,
                                const std::optional<Sha256Digest>& setupProgram,
                                std::uint64_t setupProgramSize) {
  DigestInspection result;
  std::optional<DigestRecordPlaceIn> found = FindRecord(file);
  if (!found) return result;
  result.Present = true;
  result.RecordOffset = found->Offset;
  result.RecordBytes = std::move(found->Bytes);
  result.State = DecodeDigestRecord(result.RecordBytes, result.Record);
  // Verdicts start out as kNotChecked and stay so on each early return; only a filled record has
  // digests to compare.
  if (result.State != DigestRecordState::kFilled) return result;
  for (std::size_t i = 0; i < kDigestParts; ++i) {
    const auto part = static_cast<DigestPart>(i);
    if (!result.Record.Has(part)) continue;
    if (part == DigestPart::kSetupProgram) {
      // The record's digest and size are those of the inflated program, while the file holds its
      // compressed stream, so hashing a file range would not do. The caller's values are compared
      // instead, and both must agree; without a digest the verdict stays kNotChecked.
      if (setupProgram) {
        result.Verdicts[i] =
            *setupProgram == result.Record.Digest(part) && setupProgramSize == result.Record.Size(part)
                ? DigestVerdict::kMatches
                : DigestVerdict::kDiffers;
      }
      continue;
    }
    // The start comes from the marker or index, but the length from the record, so a part that has
    // moved shows up as kDiffers.
    result.Verdicts[i] = RangeVerdict(file, DigestPartOffset(part, marker, index), result.Record.Size(part),
                                      result.Record.Digest(part));
  }
  return result;
}

}  // namespace wexo::cli
