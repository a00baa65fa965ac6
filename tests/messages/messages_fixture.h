// Shared helpers of the messages tests: sample texts, and a messages block written by our writers
// into a file behind some leading bytes, then loaded from there.
#pragma once

#include <algorithm>
#include <string>

#include "messages/message_table.h"
#include "messages/messages_file.h"
#include "pack/block_writer.h"
#include "pack/messages_file_writer.h"
#include "platform/byte_file.h"
#include "support/temp_dir.h"

namespace wexo::test {

/// Where the block starts in the written file, so that the load has to honour its offset.
inline constexpr std::int32_t kBlockOffset = 61;

/// 148 distinct texts whose lengths run through every amount of zero fill.
inline pack::MessageTexts SampleTexts() {
  pack::MessageTexts texts;
  for (std::size_t id = 0; id < texts.size(); ++id)
    texts[id] = "Text " + std::to_string(id) + std::string(id % 4, '+');
  return texts;
}

/// True when every entry is absent and no buffer is held.
inline bool TableIsEmpty() {
  const MessageTable& table = TheMessageTable();
  for (std::size_t id = 0; id < MessageCount; ++id) {
    if (MessageText(static_cast<MessageId>(id)) != nullptr) return false;
  }
  return table.Buffer == nullptr && table.BufferSize == 0;
}

/// A file of kBlockOffset leading bytes, then block; returns its path.
inline std::string WriteBlockFile(const TempDir& dir, const pack::Bytes& block) {
  pack::Bytes file(kBlockOffset + block.size(), 'M');
  std::copy(block.begin(), block.end(), file.begin() + kBlockOffset);
  return dir.Write("setup.exe", file);
}

/// Writes texts as a messages block and loads the table from it.
inline void LoadTexts(const TempDir& dir, const pack::MessageTexts& texts,
                      pack::BlockKind kind = pack::BlockKind::kDeflated) {
  const std::string path = WriteBlockFile(dir, pack::WriteChunkedBlock(pack::WriteMessagesFile(texts), kind));
  LoadMessageTable(ShortText(path), kBlockOffset);
}

}  // namespace wexo::test
