// The one writer of the digest record, and the lookup of its place in a PE image.
#include "pack/digest_record_writer.h"

#include <algorithm>

#include "pack/pe_format.h"
#include "pack/pe_image.h"
#include "pack/resource_reader.h"
#include "storage/little_endian.h"

namespace wexo::pack {

namespace {

const Resource* FindRecordResource(const std::vector<Resource>& resources) {
  return FindResource(resources, ResourceName::Number(WEXO_DIGEST_RESOURCE_TYPE),
                      ResourceName::Named(u"" WEXO_DIGEST_RESOURCE_NAME));
}

}  // namespace

std::optional<DigestRecordPlace> FindDigestRecordPlace(std::span<const std::uint8_t> bytes) {
  PeImage image;
  std::vector<Resource> resources;
  // No PE image (a stub of a test), or a resource tree in which Windows would find nothing either.
  try {
    image = ReadPeImage(bytes);
    resources = ReadResources(bytes, image);
  } catch (const FormatError&) {
    return std::nullopt;
  }
  const Resource* record = FindRecordResource(resources);
  if (record == nullptr) return std::nullopt;
  return DigestRecordPlace{record->FileOffset, static_cast<std::uint32_t>(record->Data.size()),
                           image.OptionalOffset + pe::kCheckSum};
}

void PatchDigestRecord(ByteSink& out, const Bytes& stub, const DigestRecordPlace& place,
                       std::span<const std::uint8_t> markerBytes, std::uint32_t markerOffset,
                       const DigestRecord& record) {
  const auto encoded = EncodeDigestRecord(record);
  out.Patch(place.RecordOffset, encoded);
  // The checksum field is in the headers an Authenticode signature leaves out, and signing tools
  // set it again; what stands here is the sum over the stub as it goes out.
  Bytes finished = stub;
  std::copy(markerBytes.begin(), markerBytes.end(), finished.begin() + markerOffset);
  std::copy(encoded.begin(), encoded.end(), finished.begin() + place.RecordOffset);
  std::uint8_t sum[4];
  StoreU32LE(sum, PeChecksum(finished, place.CheckSumOffset));
  out.Patch(place.CheckSumOffset, sum);
}

}  // namespace wexo::pack
