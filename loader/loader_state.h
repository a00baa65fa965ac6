// The values of one run, shared by the entry and the hand-off sequence.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "loader/payload_digests.h"
#include "loader/payload_format.h"
#include "platform/byte_file.h"
#include "platform/short_text.h"
#include "storage/counted_record.h"

namespace wexo {

/// The summary record as the loader holds it. Its texts live until the program ends.
struct SetupSummary {
  std::array<CountedText, kSummaryTextCount> Texts{};  // text 0 is the setup title
  std::array<std::uint8_t, kSummaryFixedSize> Fixed{};
};

struct LoaderState {
  bool Unattended = false;  // the switch /NB-: no prompt and no box at all
  std::string OwnPath;
  ByteFile OwnFile;
  bool OwnFileOpen = false;
  std::int32_t OwnFileSize = 0;
  PayloadMarker Marker;
  PayloadIndex Index;
  // The digest record of the running image; without one (a stub that reserves none) the parts are
  // checked by their CRCs and the Adler-32 only.
  bool HasDigests = false;
  DigestRecord Digests;
  std::array<std::uint8_t, kDigestRecordSize> DigestBytes{};
  std::string TempName;
  ByteFile TempFile;  // open from its creation until the run clean-up removes it
  SetupSummary Summary;
  int ExitCode = 0;
};

}  // namespace wexo
