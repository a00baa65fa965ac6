// Writes a complete installer: the stub, the payload behind it, the index at the end and the marker
// in the stub's DOS header that points to it.
#include "pack/installer_writer.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "pack/counted_record_writer.h"
#include "pack/digest_record_writer.h"
#include "storage/counted_record_format.h"

namespace wexo::pack {

namespace {

// The loader holds every offset and size signed; nothing past this can be expressed.
constexpr std::size_t kMaxFileSize = std::numeric_limits<std::int32_t>::max();

void RequireStub(const Bytes& stub) {
  switch (CheckStub(stub)) {
    case StubFault::kNone:
      return;
    case StubFault::kNotMz:
    case StubFault::kTooShort:
      throw PackError("the stub is not an MZ executable");
    case StubFault::kCarriesPayload:
    case StubFault::kMarkerBytesInUse:
      throw PackError("the stub's bytes 0x30..0x3B are in use (does it already carry a payload?)");
  }
}

Bytes SummaryRecordBytes(const InstallerParts& parts) {
  const SummaryRecord& summary = parts.Summary;
  if (CountedRecordByteCount(summary.Texts, summary.Fixed.size()) > kMaxCountedRecordSize)
    throw PackError("the summary record is larger than 65535 bytes");
  Bytes plain;
  AppendCountedRecord(plain, summary.Texts, summary.Fixed);
  return plain;
}

// Counts what went out, so every offset is known without asking the sink, and refuses the byte
// that would pass the loader's signed 32-bit offsets before it is written.
class CountingSink final : public ByteSink {
 public:
  explicit CountingSink(ByteSink& out) : out_(out) {}
  void Write(std::span<const std::uint8_t> bytes) override {
    if (bytes.size() > kMaxFileSize - written_)
      throw PackError("the installer would be larger than 2^31 - 1 bytes");
    out_.Write(bytes);
    written_ += bytes.size();
  }
  void Patch(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
    out_.Patch(offset, bytes);
  }
  // A source yields exactly its size, so the limit is checked before anything is copied.
  void CopyFrom(ByteSource& source) override {
    if (source.Size() > kMaxFileSize - written_)
      throw PackError("the installer would be larger than 2^31 - 1 bytes");
    out_.CopyFrom(source);
    written_ += static_cast<std::size_t>(source.Size());
  }
  // The offset of the next byte, which Write keeps within the loader's reach.
  std::int32_t Here() const noexcept { return static_cast<std::int32_t>(written_); }

 private:
  ByteSink& out_;
  std::size_t written_ = 0;
};

}  // namespace

InstallerLayout WriteInstaller(const InstallerParts& parts, ByteSource& setupProgram,
                               ByteSource& installationData, ByteSink& sink) {
  return WriteInstaller(
      parts, setupProgram,
      [&](ByteSink& out) {
        out.CopyFrom(installationData);
        return parts.SetupDataTail;
      },
      sink);
}

InstallerLayout WriteInstaller(const InstallerParts& parts, ByteSource& setupProgram,
                               const InstallationDataWriter& writeInstallationData, ByteSink& sink) {
  RequireStub(parts.Stub);
  if (setupProgram.Size() > kMaxFileSize) throw PackError("a part is larger than 2^31 - 1 bytes");
  Bytes setupPlain = SummaryRecordBytes(parts);
  // A stub that reserves a digest record gets one: the SHA-256 of each part as it goes out.
  const std::optional<DigestRecordPlace> place = FindDigestRecordPlace(parts.Stub);
  if (place && place->RecordSize != kDigestRecordSize)
    throw PackError("the stub's digest record resource is not " + std::to_string(kDigestRecordSize) +
                    " bytes");
  DigestRecord record;
  CountingSink out(sink);

  PayloadIndex index;
  index.Signature = kIndexSignature;
  // The marker is zero until the index offset is known; it is patched in last.
  out.Write(parts.Stub);

  index.DiskDataOffset = out.Here();
  if (place) {
    HashingSink hashed(out);
    AppendBytes(setupPlain, writeInstallationData(hashed));
    record.Set(DigestPart::kInstallationData, static_cast<std::uint32_t>(hashed.BytesWritten()),
               hashed.Final());
  } else {
    AppendBytes(setupPlain, writeInstallationData(out));
  }

  index.ExeOffset = out.Here();
  Sha256 programHash;
  HashingSource hashedProgram(setupProgram, programHash);
  const DeflateSummary program = DeflateInto(place ? hashedProgram : setupProgram, out);
  if (program.PlainSize > kMaxFileSize) throw PackError("a part is larger than 2^31 - 1 bytes");
  if (place)
    record.Set(DigestPart::kSetupProgram, static_cast<std::uint32_t>(program.PlainSize), programHash.Final());
  index.ExeCompressedSize = static_cast<std::int32_t>(program.PackedSize);
  index.ExeSize = static_cast<std::int32_t>(program.PlainSize);
  index.ExeAdler32 = static_cast<std::int32_t>(program.Adler32);

  index.MessagesOffset = out.Here();
  const Bytes messagesBlock = WriteChunkedBlock(parts.MessagesFile, parts.MessagesBlock);
  out.Write(messagesBlock);
  record.Set(DigestPart::kMessages, static_cast<std::uint32_t>(messagesBlock.size()),
             Sha256Of(messagesBlock.data(), messagesBlock.size()));

  index.SetupDataOffset = out.Here();
  Bytes setupData(kSetupDataSignature.begin(), kSetupDataSignature.end());
  AppendBytes(setupData, WriteChunkedBlock(setupPlain, parts.SetupDataBlock));
  out.Write(setupData);
  record.Set(DigestPart::kSetupData, static_cast<std::uint32_t>(setupData.size()),
             Sha256Of(setupData.data(), setupData.size()));

  const std::int32_t indexOffset = out.Here();
  if (std::size_t{kIndexSize} > kMaxFileSize - static_cast<std::size_t>(indexOffset))
    throw PackError("the installer would be larger than 2^31 - 1 bytes");
  index.TotalSize = static_cast<std::int32_t>(indexOffset + std::int32_t{kIndexSize});
  const auto indexBytes = EncodeIndex(index);
  out.Write(indexBytes);
  record.Set(DigestPart::kIndex, kIndexSize, Sha256Of(indexBytes.data(), indexBytes.size()));

  PayloadMarker marker;
  marker.Tag = kMarkerTag;
  marker.IndexOffset = indexOffset;
  marker.IndexOffsetNot = ~indexOffset;
  const auto markerBytes = EncodeMarker(marker);
  out.Patch(kMarkerOffset, markerBytes);
  // Last, since it holds the digest of the index, which holds every offset; it lies inside the
  // image, so a signature made after packing covers it.
  if (place) PatchDigestRecord(out, parts.Stub, *place, markerBytes, kMarkerOffset, record);
  return InstallerLayout{marker, index, indexOffset};
}

Bytes WriteInstaller(const InstallerParts& parts, InstallerLayout* layout) {
  SpanSource setupProgram(parts.SetupProgram);
  SpanSource installationData(parts.InstallationData);
  BytesSink sink;
  const InstallerLayout written = WriteInstaller(parts, setupProgram, installationData, sink);
  if (layout != nullptr) *layout = written;
  return std::move(sink.Written());
}

}  // namespace wexo::pack
