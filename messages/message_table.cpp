// The program-wide message table, its lookup and its release.
#include "messages/message_table.h"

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

void FreeMessageTable() noexcept {
  MessageTable& table = TheMessageTable();
  table.Entries.fill(nullptr);
  HeapRelease(table.Buffer);
  table.Buffer = nullptr;
  table.BufferSize = 0;
}

void RegisterMessageTableRelease() noexcept { AtProgramEnd(FreeMessageTable); }

}  // namespace wexo
