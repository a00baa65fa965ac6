// The note of the code page an installer's texts are written in, kept in the messages file's
// reserved bytes, which the loader never reads, so that extract can turn the texts back into UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "pack/bytes.h"

namespace wexo::cli {

/// Writes the note into a complete messages file.
void NoteCodePage(pack::Bytes& messagesFile, unsigned codePage);
/// The noted code page, or none for a file without the note.
std::optional<unsigned> NotedCodePage(std::span<const std::uint8_t> messagesFile) noexcept;

}  // namespace wexo::cli
