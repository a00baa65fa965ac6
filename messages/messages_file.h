// Loading the message table from the messages block of the installer.
#pragma once

#include <cstdint>

#include "platform/byte_file.h"
#include "platform/short_text.h"

namespace wexo {

/// The built-in English text for a damaged payload, used while no message table is loaded.
inline constexpr const char* kBuiltInDamagedText =
    "The setup files are corrupted. Please obtain a new copy of the program.";

/// Fills the message table from the chunked block at offset in the file path, opened for reading.
/// On failure the table is empty and the error raised: the built-in damaged text, the
/// missing-file and too-large texts, EInOutError, EOutOfMemory or EZlibInternalError.
void LoadMessageTable(const ShortText& path, std::int32_t offset);
/// The same through a file the caller holds open, so that the texts come from the very file the
/// caller reads; the file's position is left anywhere.
void LoadMessageTable(ByteFile& file, std::int32_t offset);

}  // namespace wexo
