// Writes messages files: 148 NUL-terminated texts, each entry zero-filled to a multiple of 4.
#pragma once

#include <array>
#include <string>

#include "messages/message_table.h"
#include "pack/bytes.h"

namespace wexo::pack {

using MessageTexts = std::array<std::string, MessageCount>;

/// The complete messages file; textGap zero bytes stand between the entry sizes and the texts.
/// It does not refuse a file the loader would reject: that is for the callers to decide.
Bytes WriteMessagesFile(const MessageTexts& texts, std::uint32_t textGap = 0);

}  // namespace wexo::pack
