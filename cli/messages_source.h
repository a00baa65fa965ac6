// The messages source: the UTF-8 text file, one `ID=text` line per message, that people edit and
// `wexo pack` reads; it may also carry the installer's title and summary settings.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "loader/payload_format.h"
#include "messages/message_table.h"

namespace wexo::cli {

/// A text of the source, in UTF-8 with its escapes resolved, and the line it stood on.
struct SourceText {
  std::string Text;
  int Line = 0;  // 0: not given
  bool Given() const noexcept { return Line != 0; }
};

/// The summary texts after the title that the source may set (texts 1 to 6 of the summary).
inline constexpr std::size_t kExtraSummaryTexts = kSummaryTextCount - 1;

struct MessagesSource {
  std::array<SourceText, MessageCount> Messages;
  SourceText Title;
  std::optional<unsigned> CodePage;
  int CodePageLine = 0;
  std::optional<bool> SkipPrompt;
  std::array<SourceText, kExtraSummaryTexts> SummaryTexts;
  std::optional<std::array<std::uint8_t, kSummaryFixedSize>> SummaryFixed;
  /// "fileName:line: what" for lines that parse but probably do not say what was meant.
  std::vector<std::string> Warnings;
};

/// The name of one of the loader's own six messages, or empty.
std::string_view LoaderMessageName(MessageId id) noexcept;
/// Parses a source; names and setting keys are taken in any case. Raises InputError
/// "fileName:line: reason" for a line it cannot take: not ID=text, malformed UTF-8, an unknown
/// escape, an unknown name (with the nearest known one) or an out-of-range id, an id or setting
/// given twice, a setting with a value it cannot take.
MessagesSource ParseMessagesSource(std::string_view content, const std::string& fileName);
/// The source text that parses back to source: comment lines first, then the settings, then every
/// message that is not empty and every loader message given, even an empty one, in id order.
std::string FormatMessagesSource(const MessagesSource& source, std::string_view comment);

}  // namespace wexo::cli
