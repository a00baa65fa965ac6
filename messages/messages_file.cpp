// Loading the message table from the messages block: a header pass, then the whole file at once.
#include "messages/messages_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "messages/message_table.h"
#include "messages/messages_file_format.h"
#include "platform/byte_file.h"
#include "platform/errors.h"
#include "platform/heap.h"
#include "storage/block_reader.h"
#include "storage/little_endian.h"
#include "storage/zlib_errors.h"

namespace wexo {

namespace {

// The table is empty throughout the load, so message 111 cannot serve here.
[[noreturn]] void RaiseDamagedBuiltIn() { throw Exception(kBuiltInDamagedText); }

// One pass over the block: the reader is opened at offset and closed on every way out, but only
// once the open has succeeded, since a failed open leaves no stream to end.
class BlockPass {
 public:
  BlockPass(ByteFile& file, ChunkedBlockReader& reader, std::int32_t offset) : reader_(reader) {
    file.Seek(offset);
    OpenBlockReader(file, reader_);
  }
  ~BlockPass() { CloseBlockReader(reader_); }
  BlockPass(const BlockPass&) = delete;
  BlockPass& operator=(const BlockPass&) = delete;

  void Read(void* destination, std::uint16_t count) { ReadFromBlock(reader_, destination, count); }

 private:
  ChunkedBlockReader& reader_;
};

// First pass: the signature and the header, so that the buffer can be allocated at its exact size.
std::uint16_t ReadTotalSize(ByteFile& file, ChunkedBlockReader& reader, std::int32_t offset) {
  BlockPass pass(file, reader, offset);
  std::array<std::uint8_t, kMessagesSignature.size()> signature{};
  pass.Read(signature.data(), static_cast<std::uint16_t>(signature.size()));
  if (signature != kMessagesSignature) RaiseDamagedBuiltIn();
  std::array<std::uint8_t, kMessageFileHeaderSize> bytes{};
  pass.Read(bytes.data(), static_cast<std::uint16_t>(bytes.size()));
  const MessageFileHeader header = DecodeMessageFileHeader(bytes);
  if (!MessagesSizeSound(header)) RaiseDamagedBuiltIn();
  if (header.Count != MessageCount) RaiseDamagedBuiltIn();
  if (header.TotalSize > kMaxMessagesFileSize) throw Exception("Internal error: Messages file is too large");
  // A negative size, or one that leaves no room for the entry sizes and the gap, would put the
  // texts outside the buffer.
  if (!MessagesTextsFit(header)) RaiseDamagedBuiltIn();
  return static_cast<std::uint16_t>(header.TotalSize);
}

// Second pass: the whole file into one buffer, the entries pointing into it. Every entry must lie
// inside the buffer and hold its text's NUL, so that no text reference can lead outside it.
HeapPtr<std::uint8_t> ReadTexts(ByteFile& file, ChunkedBlockReader& reader, std::int32_t offset,
                                std::uint16_t totalSize, std::array<const char*, MessageCount>& entries) {
  BlockPass pass(file, reader, offset);
  HeapPtr<std::uint8_t> buffer = HeapBytes(totalSize);
  pass.Read(buffer.get(), totalSize);
  // The gap is taken from the bytes now in the buffer, which are the ones the entries refer into.
  const std::uint32_t textGap =
      DecodeMessageFileHeader(std::span<const std::uint8_t, kMessageFileHeaderSize>(
                                  buffer.get() + kMessageFileHeaderOffset, kMessageFileHeaderSize))
          .TextGap;
  const MessageEntriesWalk walk =
      WalkMessageEntries(std::span<const std::uint8_t>(buffer.get(), totalSize), textGap,
                         [&entries](std::size_t id, std::span<const std::uint8_t> entry) {
                           entries[id] = reinterpret_cast<const char*>(entry.data());
                         });
  if (walk.Fault != EntryFault::kNone) RaiseDamagedBuiltIn();
  return buffer;
}

}  // namespace

namespace {

// Fills the table from the open file; on failure the table stays empty.
void FillMessageTable(ByteFile& file, std::int32_t offset) {
  const HeapPtr<ChunkedBlockReader> reader = HeapNew<ChunkedBlockReader>();
  std::array<const char*, MessageCount> entries{};
  HeapPtr<std::uint8_t> buffer;
  std::uint16_t totalSize = 0;
  try {
    totalSize = ReadTotalSize(file, *reader, offset);
    buffer = ReadTexts(file, *reader, offset, totalSize, entries);
  } catch (const EZlibDataError&) {
    RaiseDamagedBuiltIn();
  }

  MessageTable& table = TheMessageTable();
  table.Entries = entries;
  table.Buffer = buffer.release();
  table.BufferSize = totalSize;
}

}  // namespace

void LoadMessageTable(const ShortText& path, std::int32_t offset) {
  FreeMessageTable();
  if (!FileExists(path)) {
    throw Exception("Messages file \"" + path.Str() +
                    "\" is missing. Please correct the problem or obtain a new copy of the program.");
  }
  ByteFile file;
  file.Open(path);
  FillMessageTable(file, offset);
  // A file that fails to close still fails the load, and the table must not stay half-trusted.
  try {
    file.Close();
  } catch (...) {
    FreeMessageTable();
    throw;
  }
}

void LoadMessageTable(ByteFile& file, std::int32_t offset) {
  FreeMessageTable();
  FillMessageTable(file, offset);
}

}  // namespace wexo
