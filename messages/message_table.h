// The program-wide table of the 148 message texts the installation speaks in.
#pragma once

#include <array>
#include <cstdint>

#include "format/wexo_layout.h"

namespace wexo {

using MessageId = std::uint8_t;
inline constexpr std::size_t MessageCount = WEXO_MESSAGE_COUNT;

inline constexpr MessageId MsgIdErrorCaption = WEXO_MSG_ERROR_CAPTION;
inline constexpr MessageId MsgIdTempFileFailed = WEXO_MSG_TEMP_FILE_FAILED;
inline constexpr MessageId MsgIdLaunchFailed = WEXO_MSG_LAUNCH_FAILED;
inline constexpr MessageId MsgIdPromptCaption = WEXO_MSG_PROMPT_CAPTION;
inline constexpr MessageId MsgIdFilesDamaged = WEXO_MSG_FILES_DAMAGED;
inline constexpr MessageId MsgIdPromptText = WEXO_MSG_PROMPT_TEXT;

/// Either empty (no buffer, every entry absent) or loaded (buffer present, every entry set).
struct MessageTable {
  std::array<const char*, MessageCount> Entries{};  // each into Buffer, or null
  std::uint8_t* Buffer = nullptr;                   // a heap block that owns every text
  std::uint16_t BufferSize = 0;
};

/// The one table of the program; written only by LoadMessageTable and FreeMessageTable.
MessageTable& TheMessageTable() noexcept;

/// The NUL-terminated text for id, or null while the table is not loaded.
const char* MessageText(MessageId id) noexcept;
/// The code page the loaded texts are written in, as the messages file notes it; 0 (the system's
/// ANSI code page) for a file without the note and while the table is not loaded.
std::uint16_t MessageCodePage() noexcept;
/// Empties the table and releases its buffer; safe on an empty table.
void FreeMessageTable() noexcept;
/// Arranges for FreeMessageTable to run when the program ends; called before the loader's run.
void RegisterMessageTableRelease() noexcept;

}  // namespace wexo
