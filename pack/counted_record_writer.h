// Writes counted records: a u32 byte count, each text as a u32 length and its bytes, then raw bytes.
#pragma once

#include <span>
#include <string>

#include "pack/bytes.h"

namespace wexo::pack {

/// Appends one record to out.
void AppendCountedRecord(Bytes& out, std::span<const std::string> texts, std::span<const std::uint8_t> raw);

}  // namespace wexo::pack
