// The program-wide message table, its lookup and its release.
#include "messages/message_table.h"

#include "messages/messages_file_format.h"
#include "platform/heap.h"
#include "platform/os.h"

namespace wexo {

MessageTable& TheMessageTable() noexcept {
  // Trivially destructible, so it stays usable for the release that runs at program end.
  static MessageTable table;
  return table;
}

const char* MessageText(MessageId id) noexcept {
  // No caller asks for an id past the table; answering "absent" keeps such a slip harmless.
  if (id >= MessageCount) return nullptr;
  return TheMessageTable().Entries[id];
}

std::uint16_t MessageCodePage() noexcept {
  const MessageTable& table = TheMessageTable();
  if (table.Buffer == nullptr || table.BufferSize < kCodePageNoteOffset + kCodePageNoteSize) return 0;
  const std::uint8_t* note = table.Buffer + kCodePageNoteOffset;
  if (note[0] != kCodePageNoteTag[0] || note[1] != kCodePageNoteTag[1]) return 0;
  return static_cast<std::uint16_t>(note[2] | note[3] << 8);
}

void FreeMessageTable() noexcept {
  MessageTable& table = TheMessageTable();
  table.Entries.fill(nullptr);
  HeapRelease(table.Buffer);
  table.Buffer = nullptr;
  table.BufferSize = 0;
}

void RegisterMessageTableRelease() noexcept { AtProgramEnd(FreeMessageTable); }

}  // namespace wexo
