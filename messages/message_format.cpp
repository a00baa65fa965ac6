// Filling message texts with %1..%9 arguments, and raising errors whose text is a message.
#include "messages/message_format.h"

#include <algorithm>
#include <cstring>

#include "messages/messages_file.h"
#include "platform/errors.h"

namespace wexo {

namespace {

// Appends at the write position, bounded by the room left, and keeps the text NUL-terminated.
class BoundedWriter {
 public:
  BoundedWriter(char* destination, std::uint16_t maxLength) noexcept
      : out_(destination), remaining_(maxLength) {
    *out_ = '\0';
  }
  std::size_t Remaining() const noexcept { return remaining_; }
  void Append(const char* text, std::size_t length) noexcept {
    const std::size_t n = std::min(length, remaining_);
    std::memcpy(out_, text, n);
    out_ += n;
    *out_ = '\0';
    remaining_ -= n;
  }

 private:
  char* out_;
  std::size_t remaining_;
};

constexpr char kMarkerBase = '1';

}  // namespace

void FormatMessageText(char* destination, std::uint16_t maxLength, const char* pattern,
                       std::span<const ShortText> arguments) noexcept {
  BoundedWriter out(destination, maxLength);
  if (pattern == nullptr) return;
  const char* read = pattern;
  while (out.Remaining() > 0) {
    const char* percent = std::strchr(read, '%');
    if (percent == nullptr) {
      out.Append(read, ::strnlen(read, out.Remaining()));
      return;
    }
    if (percent != read) {
      out.Append(read, static_cast<std::size_t>(percent - read));
      // The room may end right before the percent sign; it is then not looked at.
      if (out.Remaining() == 0) return;
    }
    const auto c = static_cast<unsigned char>(percent[1]);
    if (c >= kMarkerBase && std::size_t{c} - kMarkerBase < arguments.size()) {
      const ShortText& argument = arguments[c - kMarkerBase];
      out.Append(argument.CStr(), argument.Length());
      read = percent + 2;
    } else {
      // A percent sign that selects nothing stays; a doubled one stands for one.
      out.Append("%", 1);
      read = percent + (c == '%' ? 2 : 1);
    }
  }
}

ShortText FormatMessagePattern(const char* pattern, std::span<const ShortText> arguments) noexcept {
  char buffer[ShortText::kMaxLength + 1];
  FormatMessageText(buffer, ShortText::kMaxLength, pattern, arguments);
  return ShortText(buffer);
}

ShortText FormatMessageId(MessageId id, std::span<const ShortText> arguments) noexcept {
  return FormatMessagePattern(MessageText(id), arguments);
}

ShortText FormatMessageId1(MessageId id, const ShortText& argument) noexcept {
  return FormatMessageId(id, std::span<const ShortText>(&argument, 1));
}

void RaiseMessage(MessageId id) {
  // No caller raises while the table is empty; the error then carries an empty text.
  throw Exception(ShortText(MessageText(id)).Str());
}

void RaiseDamaged() {
  const char* text = MessageText(MsgIdFilesDamaged);
  throw Exception(ShortText(text != nullptr ? text : kBuiltInDamagedText).Str());
}

}  // namespace wexo
