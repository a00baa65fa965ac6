// Filling message texts with %1..%9 arguments, and errors whose text is a message.
#pragma once

#include <cstdint>
#include <span>

#include "messages/message_table.h"
#include "platform/short_text.h"

namespace wexo {

/// Writes pattern with its markers replaced, at most maxLength characters and a NUL, into
/// destination (room for maxLength + 1). An absent pattern gives an empty text. Never fails.
void FormatMessageText(char* destination, std::uint16_t maxLength, const char* pattern,
                       std::span<const ShortText> arguments) noexcept;
ShortText FormatMessagePattern(const char* pattern, std::span<const ShortText> arguments) noexcept;
/// The message id filled with arguments; an absent entry gives an empty text.
ShortText FormatMessageId(MessageId id, std::span<const ShortText> arguments) noexcept;
ShortText FormatMessageId1(MessageId id, const ShortText& argument) noexcept;
/// Raises an Exception whose text is message id, cut to 255 characters, markers left as they are.
[[noreturn]] void RaiseMessage(MessageId id);
/// Raises the damaged-payload error: message 111 when the table is loaded, else the built-in text.
[[noreturn]] void RaiseDamaged();

}  // namespace wexo
