// Layout of the messages file: a signature, a 24-byte header, 148 entry sizes, a gap and the texts.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "format/wexo_layout.h"
#include "messages/message_table.h"
#include "storage/little_endian.h"

namespace wexo {

inline constexpr std::array<std::uint8_t, WEXO_SIGNATURE_SIZE> kMessagesSignature{
    WEXO_MESSAGES_SIGNATURE_BYTES};
inline constexpr std::uint32_t kMessageFileHeaderOffset = WEXO_MESSAGES_HEADER_OFFSET;
inline constexpr std::uint32_t kMessageFileHeaderSize = WEXO_MESSAGES_HEADER_SIZE;
inline constexpr std::uint32_t kEntrySizesOffset = WEXO_MESSAGES_ENTRY_SIZES;
inline constexpr std::uint32_t kTextsOffset = WEXO_MESSAGES_TEXTS;  // 332, before TextGap
inline constexpr std::int32_t kMaxMessagesFileSize = WEXO_MESSAGES_MAX_SIZE;
static_assert(kTextsOffset == 332);

/// Where the header's fields lie, from the header's start.
namespace message_header_field {
inline constexpr std::uint32_t kCount = WEXO_MESSAGES_COUNT - WEXO_MESSAGES_HEADER_OFFSET;
inline constexpr std::uint32_t kTotalSize = WEXO_MESSAGES_TOTAL_SIZE - WEXO_MESSAGES_HEADER_OFFSET;
inline constexpr std::uint32_t kTotalSizeNot = WEXO_MESSAGES_TOTAL_SIZE_NOT - WEXO_MESSAGES_HEADER_OFFSET;
inline constexpr std::uint32_t kTextGap = WEXO_MESSAGES_TEXT_GAP - WEXO_MESSAGES_HEADER_OFFSET;
inline constexpr std::uint32_t kReserved = WEXO_MESSAGES_RESERVED - WEXO_MESSAGES_HEADER_OFFSET;
}  // namespace message_header_field
static_assert(kMessageFileHeaderOffset + kMessageFileHeaderSize == kEntrySizesOffset);

/// The tool's note of the code page the texts are written in: "CP" and the code page as a u16, in
/// the first four reserved bytes of the header, which the loader never reads. Offsets from the
/// file's start.
inline constexpr std::uint32_t kCodePageNoteOffset = WEXO_MESSAGES_RESERVED;
inline constexpr std::array<std::uint8_t, 2> kCodePageNoteTag{WEXO_CODE_PAGE_NOTE_BYTES};
inline constexpr std::uint32_t kCodePageNoteSize = WEXO_CODE_PAGE_NOTE_SIZE;
static_assert(kCodePageNoteTag.size() == WEXO_CODE_PAGE_NOTE_VALUE);

struct MessageFileHeader {
  std::uint32_t Count = 0;        // must be MessageCount
  std::int32_t TotalSize = 0;     // the whole file from its signature on
  std::int32_t TotalSizeNot = 0;  // complement of TotalSize
  std::uint32_t TextGap = 0;      // bytes between the entry sizes and the first text
  std::array<std::uint8_t, 8> Reserved{};
};

MessageFileHeader DecodeMessageFileHeader(std::span<const std::uint8_t, kMessageFileHeaderSize> b) noexcept;
std::array<std::uint8_t, kMessageFileHeaderSize> EncodeMessageFileHeader(const MessageFileHeader& h) noexcept;

/// What stops a walk of the entries.
enum class EntryFault {
  kNone = WEXO_ENTRIES_SOUND,
  kTextsPastEnd = WEXO_ENTRIES_TEXTS_PAST_END,  // the entry sizes and the gap already pass the end
  kEntryPastEnd = WEXO_ENTRY_PAST_END,          // an entry reaches past the end of the file
  kNoNul = WEXO_ENTRY_NO_NUL                    // an entry holds no NUL, so its text would run on
};
struct MessageEntriesWalk {
  EntryFault Fault = EntryFault::kNone;
  std::size_t Id = 0;             // of the entry that stopped the walk
  std::uint16_t EntrySize = 0;    // its size
  std::uint64_t End = 0;          // where the last entry ends, after a whole walk
  std::uint64_t BytesBehind = 0;  // what stands behind the last entry, after a whole walk
};

/// Walks the 148 entries of a whole messages file (its TotalSize bytes) whose texts stand behind a
/// gap of textGap bytes: visit(id, entry) for each entry that lies inside the file and holds its
/// text's NUL, in id order, until one does not. Reads nothing outside file.
template <typename Visit>
MessageEntriesWalk WalkMessageEntries(std::span<const std::uint8_t> file, std::uint32_t textGap,
                                      Visit&& visit) {
  wexo_entry_walk w = wexo_entries_begin(file.data(), file.size(), textGap);
  while (wexo_entries_next(&w) != 0)
    visit(std::size_t{w.id}, std::span<const std::uint8_t>(w.entry, w.entry_size));
  MessageEntriesWalk walk;
  walk.Fault = static_cast<EntryFault>(w.fault);
  if (walk.Fault != EntryFault::kNone) {
    if (walk.Fault != EntryFault::kTextsPastEnd) {
      walk.Id = w.id;
      walk.EntrySize = w.entry_size;
    }
    return walk;
  }
  walk.End = w.at;
  walk.BytesBehind = wexo_entries_bytes_behind(&w);
  return walk;
}

/// The entry of a text of this many bytes: the text, its NUL, zero fill to a multiple of 4. An entry
/// size above 65535 cannot be stored.
inline std::uint64_t MessageEntrySize(std::uint64_t textLength) noexcept {
  return wexo_messages_entry_size(textLength);
}
/// The TotalSize of a file of these texts (anything with size()) behind a gap of textGap bytes.
template <typename Texts>
std::uint64_t MessagesFileSize(const Texts& texts, std::uint32_t textGap) noexcept {
  std::uint64_t size = std::uint64_t{kTextsOffset} + textGap;
  for (const auto& text : texts) size += MessageEntrySize(text.size());
  return size;
}

/// The header's complement check and that the entry sizes and the gap fit its TotalSize.
inline bool MessagesSizeSound(const MessageFileHeader& h) noexcept {
  return wexo_messages_size_sound(static_cast<std::uint32_t>(h.TotalSize),
                                  static_cast<std::uint32_t>(h.TotalSizeNot)) != 0;
}
inline bool MessagesTextsFit(const MessageFileHeader& h) noexcept {
  return wexo_messages_texts_fit(h.TotalSize, h.TextGap) != 0;
}

}  // namespace wexo
