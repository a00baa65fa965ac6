// Writes messages files: signature, header, entry sizes, gap, then the texts in id order.
#include "pack/messages_file_writer.h"

#include <cstdint>
#include <limits>
#include <stdexcept>

#include "messages/messages_file_format.h"

namespace wexo::pack {

namespace {

// The text, its NUL and the zero fill up to the next multiple of 4.
std::uint16_t EntrySize(const std::string& text) {
  const std::uint64_t size = MessageEntrySize(text.size());
  if (size > std::numeric_limits<std::uint16_t>::max()) {
    throw std::length_error("a message text does not fit the 16-bit entry size");
  }
  return static_cast<std::uint16_t>(size);
}

}  // namespace

Bytes WriteMessagesFile(const MessageTexts& texts, std::uint32_t textGap) {
  std::array<std::uint16_t, MessageCount> sizes{};
  for (std::size_t id = 0; id < MessageCount; ++id) sizes[id] = EntrySize(texts[id]);
  const std::uint64_t totalSize = MessagesFileSize(texts, textGap);
  MessageFileHeader header;
  header.Count = MessageCount;
  // Sizes past 2^31 wrap like the field they go into; the loader rejects such a file.
  header.TotalSize = static_cast<std::int32_t>(static_cast<std::uint32_t>(totalSize));
  header.TotalSizeNot = ~header.TotalSize;
  header.TextGap = textGap;

  Bytes out;
  out.reserve(static_cast<std::size_t>(totalSize));
  AppendBytes(out, kMessagesSignature);
  AppendBytes(out, EncodeMessageFileHeader(header));
  for (const std::uint16_t size : sizes) AppendU16(out, size);
  out.resize(out.size() + textGap, 0);
  for (std::size_t id = 0; id < MessageCount; ++id) {
    const std::size_t start = out.size();
    AppendText(out, texts[id]);
    out.resize(start + sizes[id], 0);
  }
  return out;
}

}  // namespace wexo::pack
