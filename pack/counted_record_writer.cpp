// Writes counted records in the encoding the counted record reader takes apart.
#include "pack/counted_record_writer.h"

#include "storage/counted_record_format.h"

namespace wexo::pack {

void AppendCountedRecord(Bytes& out, std::span<const std::string> texts, std::span<const std::uint8_t> raw) {
  AppendU32(out, static_cast<std::uint32_t>(CountedRecordByteCount(texts, raw.size())));
  for (const std::string& text : texts) {
    AppendU32(out, static_cast<std::uint32_t>(text.size()));
    AppendText(out, text);
  }
  AppendBytes(out, raw);
}

}  // namespace wexo::pack
