// The tool's check of an installer's digest record: the record as a running stub would find it in
// its image, and each part of the file against it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "loader/payload_digests.h"
#include "loader/payload_format.h"
#include "pack/bytes.h"

namespace wexo::cli {

class FileView;

enum class DigestVerdict { kNotChecked, kMatches, kDiffers };

struct DigestInspection {
  bool Present = false;  // the stub reserves a record
  DigestRecordState State = DigestRecordState::kReserved;
  DigestRecord Record;
  std::uint32_t RecordOffset = 0;
  pack::Bytes RecordBytes;  // as the stub holds them
  std::array<DigestVerdict, kDigestParts> Verdicts{};
};

/// Reads the record from the stub in front of the payload and checks every part against it; the
/// setup program only when its digest is given (the walk inflated it).
DigestInspection InspectDigests(const FileView& file, const PayloadMarker& marker, const PayloadIndex& index,
                                const std::optional<Sha256Digest>& setupProgram,
                                std::uint64_t setupProgramSize);

/// The record resource the stub carries, as a started stub finds it in its image, whatever the
/// rest of the file holds; none when the stub reserves none (or is no PE image).
std::optional<pack::Bytes> StubDigestRecord(const FileView& file);

/// The warning for an installer whose stub holds no filled record (it reserves none, or its record
/// is all zero): the loader then starts it on the checks of the format alone, and nothing ties the
/// file at the installer's path to the image that runs. None when the record is filled.
std::optional<std::string> UnprotectedWarning(const DigestInspection& digests);
/// The same for the record resource as StubDigestRecord found it.
std::optional<std::string> UnprotectedWarning(const std::optional<pack::Bytes>& record);

/// Where part's bytes start in the file (the setup program: its compressed stream).
std::int64_t DigestPartOffset(DigestPart part, const PayloadMarker& marker, const PayloadIndex& index);

}  // namespace wexo::cli
