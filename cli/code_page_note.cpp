// The code page note in the reserved bytes of a messages file: "CP" and the code page as a u16.
#include "cli/code_page_note.h"

#include <algorithm>
#include <stdexcept>

#include "messages/messages_file_format.h"
#include "storage/little_endian.h"

namespace wexo::cli {

void NoteCodePage(pack::Bytes& messagesFile, unsigned codePage) {
  if (messagesFile.size() < kCodePageNoteOffset + kCodePageNoteSize)
    throw std::length_error("a messages file without its header");
  std::copy(kCodePageNoteTag.begin(), kCodePageNoteTag.end(), messagesFile.begin() + kCodePageNoteOffset);
  StoreU16LE(messagesFile.data() + kCodePageNoteOffset + kCodePageNoteTag.size(),
             static_cast<std::uint16_t>(codePage));
}

std::optional<unsigned> NotedCodePage(std::span<const std::uint8_t> messagesFile) noexcept {
  if (messagesFile.size() < kCodePageNoteOffset + kCodePageNoteSize) return std::nullopt;
  const auto note = messagesFile.subspan(kCodePageNoteOffset, kCodePageNoteSize);
  if (!std::equal(kCodePageNoteTag.begin(), kCodePageNoteTag.end(), note.begin())) return std::nullopt;
  return LoadU16LE(note.data() + kCodePageNoteTag.size());
}

}  // namespace wexo::cli
