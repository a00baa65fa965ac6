// Writes a complete installer: the stub, the payload behind it, the index at the end and the marker
// in the stub's DOS header that points to it.
#include "pack/installer_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>

#include "pack/counted_record_writer.h"

namespace wexo::pack {

namespace {

// The loader holds every offset and size signed; nothing past this can be expressed.
constexpr std::size_t kMaxFileSize = std::numeric_limits<std::int32_t>::max();
// The loader's counted records carry at most this many bytes behind their count.
constexpr std::size_t kMaxRecordByteCount = 0xFFFF;

void CheckStub(const Bytes& stub) {
  if (stub.size() < kMarkerOffset + kMarkerSize || stub[0] != 'M' || stub[1] != 'Z') {
    throw PackError("the stub is not an MZ executable");
  }
  const auto marker = stub.begin() + kMarkerOffset;
  if (std::any_of(marker, marker + kMarkerSize, [](std::uint8_t b) { return b != 0; })) {
    throw PackError("the stub's bytes 0x30..0x3B are in use (does it already carry a payload?)");
  }
}

Bytes SummaryPlainData(const InstallerParts& parts) {
  const SummaryRecord& summary = parts.Summary;
  const std::size_t byteCount =
      std::accumulate(summary.Texts.begin(), summary.Texts.end(), std::size_t{summary.Fixed.size()},
                      [](std::size_t sum, const std::string& text) { return sum + 4 + text.size(); });
  if (byteCount > kMaxRecordByteCount) throw PackError("the summary record is larger than 65535 bytes");
  Bytes plain;
  AppendCountedRecord(plain, summary.Texts, summary.Fixed);
  AppendBytes(plain, parts.SetupDataTail);
  return plain;
}

// The offset of the next byte, checked to fit the loader's signed 32-bit offsets.
std::int32_t Here(const Bytes& out) {
  if (out.size() > kMaxFileSize) throw PackError("the installer would be larger than 2^31 - 1 bytes");
  return static_cast<std::int32_t>(out.size());
}

std::int32_t SizeOf(const Bytes& bytes) {
  if (bytes.size() > kMaxFileSize) throw PackError("a part is larger than 2^31 - 1 bytes");
  return static_cast<std::int32_t>(bytes.size());
}

std::uint32_t Adler32Of(const Bytes& data) {
  // zlib counts in uInt; feed it in pieces so that no length is cut.
  uLong adler = adler32(0L, Z_NULL, 0);
  for (std::size_t at = 0; at < data.size();) {
    const auto n = static_cast<uInt>(std::min<std::size_t>(data.size() - at, 1u << 30));
    adler = adler32(adler, data.data() + at, n);
    at += n;
  }
  return static_cast<std::uint32_t>(adler);
}

}  // namespace

Bytes WriteInstaller(const InstallerParts& parts, InstallerLayout* layout) {
  CheckStub(parts.Stub);
  const Bytes setupPlain = SummaryPlainData(parts);

  PayloadIndex index;
  index.Signature = kIndexSignature;
  Bytes out = parts.Stub;

  index.DiskDataOffset = Here(out);
  AppendBytes(out, parts.DiskData);

  index.ExeOffset = Here(out);
  const Bytes compressedProgram = DeflateStream(parts.SetupProgram);
  AppendBytes(out, compressedProgram);
  index.ExeCompressedSize = SizeOf(compressedProgram);
  index.ExeSize = SizeOf(parts.SetupProgram);
  index.ExeAdler32 = static_cast<std::int32_t>(Adler32Of(parts.SetupProgram));

  index.MessagesOffset = Here(out);
  AppendBytes(out, WriteChunkedBlock(parts.MessagesFile, parts.MessagesBlock));

  index.SetupDataOffset = Here(out);
  AppendBytes(out, kSetupDataSignature);
  AppendBytes(out, WriteChunkedBlock(setupPlain, parts.SetupDataBlock));

  const std::int32_t indexOffset = Here(out);
  if (out.size() + kIndexSize > kMaxFileSize)
    throw PackError("the installer would be larger than 2^31 - 1 bytes");
  index.TotalSize = static_cast<std::int32_t>(out.size() + kIndexSize);
  AppendBytes(out, EncodeIndex(index));

  PayloadMarker marker;
  marker.Tag = kMarkerTag;
  marker.IndexOffset = indexOffset;
  marker.IndexOffsetNot = ~indexOffset;
  const auto encodedMarker = EncodeMarker(marker);
  std::copy(encodedMarker.begin(), encodedMarker.end(), out.begin() + kMarkerOffset);

  if (layout != nullptr) *layout = InstallerLayout{marker, index, indexOffset};
  return out;
}

}  // namespace wexo::pack
