// The values of one run, shared by the entry and the hand-off sequence.
#pragma once

#include <array>
#include <cstdint>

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
  ShortText OwnPath;
  ByteFile OwnFile;
  bool OwnFileOpen = false;
  std::int32_t OwnFileSize = 0;
  PayloadMarker Marker;
  PayloadIndex Index;
  ShortText TempName;
  ByteFile TempFile;
  SetupSummary Summary;
};

}  // namespace wexo
