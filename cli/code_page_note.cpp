// The code page note in the reserved bytes of a messages file: "CP" and the code page as a u16.
#include "cli/code_page_note.h"

#include <stdexcept>

#include "messages/messages_file_format.h"
#include "storage/little_endian.h"

namespace wexo::cli {

namespace {
// Reserved lies behind Count, TotalSize, TotalSizeNot and TextGap.
constexpr std::size_t kNoteOffset = kMessageFileHeaderOffset + 16;
constexpr std::size_t kNoteSize = 4;
}  // namespace

void NoteCodePage(pack::Bytes& messagesFile, unsigned codePage) {
  if (messagesFile.size() < kNoteOffset + kNoteSize)
    throw std::length_error("a messages file without its header");
  messagesFile[kNoteOffset] = 'C';
  messagesFile[kNoteOffset + 1] = 'P';
  StoreU16LE(messagesFile.data() + kNoteOffset + 2, static_cast<std::uint16_t>(codePage));
}

std::optional<unsigned> NotedCodePage(std::span<const std::uint8_t> messagesFile) noexcept {
  if (messagesFile.size() < kNoteOffset + kNoteSize) return std::nullopt;
  if (messagesFile[kNoteOffset] != 'C' || messagesFile[kNoteOffset + 1] != 'P') return std::nullopt;
  return LoadU16LE(messagesFile.data() + kNoteOffset + 2);
}

}  // namespace wexo::cli
