// The loader's checks of its own file against the digest record in its mapped image. The header
// compare proves the first SizeOfHeaders bytes (the marker among them) are the running image's;
// the index's digest then proves every offset and size, and each part's digest its bytes, so a
// file that took the installer's path supplies nothing the loader uses.
#include "loader/payload_check.h"

#include <algorithm>

#include "messages/message_format.h"
#include "platform/heap.h"
#include "platform/os.h"

namespace wexo {

namespace {

constexpr std::uint32_t kHashPiece = 32768;

// The parts a loader reads; the installation data is left to the setup program, which reads it.
constexpr DigestPart kLoaderParts[] = {DigestPart::kIndex, DigestPart::kMessages, DigestPart::kSetupData,
                                       DigestPart::kSetupProgram};

}  // namespace

void LoadDigestRecord(LoaderState& state) {
  const ImageDigestRecord found = RunningImageDigestRecord();
  if (!found.Found) return;
  if (found.Bytes.size() != kDigestRecordSize) RaiseDamaged();
  // All zero is a stub no packer filled: an installer written by another tool from the format, or
  // before the record existed. It gets the checks of a stub without a record. A decoy cannot make
  // the running image's record all zero, so this admits no decoy of an installer wexo pack wrote.
  const DigestRecordState recordState = DecodeDigestRecord(found.Bytes, state.Digests);
  if (recordState == DigestRecordState::kReserved) return;
  if (recordState != DigestRecordState::kFilled) RaiseDamaged();
  for (const DigestPart part : kLoaderParts) {
    if (!state.Digests.Has(part)) RaiseDamaged();
  }
  std::copy(found.Bytes.begin(), found.Bytes.end(), state.DigestBytes.begin());
  state.HasDigests = true;
}

void CheckDigestOfBytes(const LoaderState& state, DigestPart part, std::span<const std::uint8_t> bytes) {
  if (!state.HasDigests) return;
  if (bytes.size() != state.Digests.Size(part)) RaiseDamaged();
  if (Sha256Of(bytes.data(), bytes.size()) != state.Digests.Digest(part)) RaiseDamaged();
}

void CheckDigestOfRange(LoaderState& state, DigestPart part, std::int32_t offset) {
  // A negative offset holds no byte to vouch for: the seek that reads the part fails with its I/O
  // error before anything is read, as it does without a record.
  if (!state.HasDigests || offset < 0) return;
  const std::uint32_t size = state.Digests.Size(part);
  if (size > static_cast<std::uint32_t>(state.OwnFileSize) ||
      static_cast<std::uint32_t>(offset) > static_cast<std::uint32_t>(state.OwnFileSize) - size) {
    RaiseDamaged();
  }
  const HeapPtr<std::uint8_t> buffer = HeapBytes(kHashPiece);
  Sha256 hash;
  state.OwnFile.Seek(offset);
  for (std::uint32_t left = size; left != 0;) {
    const std::uint32_t count = left < kHashPiece ? left : kHashPiece;
    state.OwnFile.ReadExact(buffer.get(), count);
    hash.Update(buffer.get(), count);
    left -= count;
  }
  if (hash.Final() != state.Digests.Digest(part)) RaiseDamaged();
}

}  // namespace wexo
