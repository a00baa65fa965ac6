// The texts of wexo pack: the source with the built-in texts beneath it, the messages file, and
// what the loader's boxes will make of them.
#include "cli/pack_texts.h"

#include <algorithm>
#include <iostream>
#include <iterator>
#include <stdexcept>

#include "cli/builtin_messages.h"
#include "cli/code_page.h"
#include "cli/code_page_note.h"
#include "cli/file_io.h"
#include "cli/tool_error.h"
#include "messages/message_format.h"
#include "messages/messages_file_format.h"
#include "platform/short_text.h"

namespace wexo::cli {

namespace {

constexpr std::string_view kStandardInputName = "standard input";

constexpr MessageId kLoaderMessageIds[] = {MsgIdErrorCaption,  MsgIdTempFileFailed, MsgIdLaunchFailed,
                                           MsgIdPromptCaption, MsgIdFilesDamaged,   MsgIdPromptText};

std::string Describe(MessageId id) {
  return std::string(LoaderMessageName(id)) + " (" + std::to_string(id) + ")";
}

std::string ReadStandardInput() {
  std::cin.exceptions(std::ios::goodbit);
  std::string content(std::istreambuf_iterator<char>(std::cin), {});
  if (std::cin.bad()) throw InputError(std::string(kStandardInputName), "cannot read it");
  return content;
}

// The length of pattern as the loader formats it with title in %1, without the loader's cut of
// the title to 255: the formatter's own rules say where the title goes, its full length what it adds.
std::size_t PromptLength(const std::string& pattern, std::string_view title) {
  // With a title of at most one character the text never grows: the pattern's size is room enough.
  const auto formatted = [&pattern](const ShortText& argument) {
    std::string buffer(pattern.size() + 1, '\0');
    FormatMessageText(buffer.data(), static_cast<std::uint16_t>(pattern.size()), pattern.c_str(),
                      std::span(&argument, 1));
    return std::char_traits<char>::length(buffer.data());
  };
  const std::size_t withoutTitle = formatted(ShortText());
  const std::size_t titleUses = formatted(ShortText("x")) - withoutTitle;
  return withoutTitle + titleUses * title.size();
}

// The first %2..%9 of the prompt, which the loader leaves as it stands; found by the formatter.
std::optional<std::string> UnfilledPromptMarker(const std::string& pattern) {
  std::array<ShortText, 9> arguments;
  arguments.fill(ShortText("\x01"));
  std::string one(pattern.size() + 1, '\0'), nine(pattern.size() + 1, '\0');
  const auto room = static_cast<std::uint16_t>(pattern.size());
  FormatMessageText(one.data(), room, pattern.c_str(), std::span(arguments).first(1));
  FormatMessageText(nine.data(), room, pattern.c_str(), arguments);
  const auto [at, _] = std::mismatch(one.begin(), one.end(), nine.begin());
  if (at == one.end() || at + 1 == one.end()) return std::nullopt;
  return std::string(at, at + 2);
}

// The first %1..%9 of a text the loader shows without formatting it.
std::optional<std::string> MarkerShownAsItStands(std::string_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9') return std::string(text.substr(i, 2));
  }
  return std::nullopt;
}

}  // namespace

std::string PackSource::Origin(MessageId id) const {
  return (BuiltIn[id] ? std::string(kBuiltInMessagesName) : Name) + ":" +
         std::to_string(Source.Messages[id].Line);
}

PackSource LoadPackSource(const std::optional<std::string>& path) {
  const MessagesSource builtIn =
      ParseMessagesSource(BuiltInMessagesSource(), std::string(kBuiltInMessagesName));
  PackSource pack;
  if (path) {
    pack.Name = *path == "-" ? std::string(kStandardInputName) : *path;
    std::string content;
    if (*path == "-") {
      content = ReadStandardInput();
    } else {
      const pack::Bytes bytes = ReadInputFile(*path);
      content.assign(bytes.begin(), bytes.end());
    }
    pack.Source = ParseMessagesSource(content, pack.Name);
  } else {
    pack.Name = kBuiltInMessagesName;
  }
  for (const MessageId id : kLoaderMessageIds) {
    if (pack.Source.Messages[id].Given()) continue;
    pack.Source.Messages[id] = builtIn.Messages[id];
    pack.BuiltIn[id] = true;
  }
  return pack;
}

PackMessages BuildPackMessages(const PackSource& source, unsigned codePage,
                               std::vector<std::string>& warnings) {
  PackMessages messages;
  for (std::size_t id = 0; id < MessageCount; ++id) {
    const SourceText& message = source.Source.Messages[id];
    if (!message.Given()) continue;
    const auto messageId = static_cast<MessageId>(id);
    try {
      messages.Texts[id] = Utf8ToCodePage(message.Text, codePage);
    } catch (const ConversionError& e) {
      throw InputError(source.Origin(messageId), e.what());
    }
    if (!LoaderMessageName(messageId).empty() && message.Text.empty()) {
      warnings.push_back(source.Origin(messageId) + ": the loader's message " + Describe(messageId) +
                         " is empty; the loader would show an empty text");
    }
  }
  // Sized before it is written: one text too long for its 16-bit entry size makes a file too large
  // for the loader as well, and the report gives the size it would have.
  const std::uint64_t size = MessagesFileSize(messages.Texts, 0);
  if (size > static_cast<std::uint64_t>(kMaxMessagesFileSize)) {
    throw InputError(source.Name, "the messages file would be " + std::to_string(size) +
                                      " bytes, more than the " + std::to_string(kMaxMessagesFileSize) +
                                      " the loader takes");
  }
  messages.File = pack::WriteMessagesFile(messages.Texts);
  NoteCodePage(messages.File, codePage);
  return messages;
}

void CheckLoaderTexts(const PackSource& source, const PackMessages& messages, std::string_view title,
                      unsigned codePage, std::vector<std::string>& warnings) {
  const std::string inCodePage = " bytes long in code page " + std::to_string(codePage) +
                                 "; the loader's box shows at most " + std::to_string(ShortText::kMaxLength) +
                                 ", so it would be cut";
  for (const MessageId id : kLoaderMessageIds) {
    const std::string& text = messages.Texts[id];
    if (id == MsgIdPromptText) {
      const std::size_t length = PromptLength(text, title);
      if (length > ShortText::kMaxLength) {
        throw InputError(source.Origin(id), Describe(id) + " with the setup title (" +
                                                std::to_string(title.size()) + " bytes) in %1 is " +
                                                std::to_string(length) + inCodePage);
      }
      if (const auto marker = UnfilledPromptMarker(text)) {
        warnings.push_back(
            source.Origin(id) + ": " + Describe(id) + " uses " + *marker +
            ", which no value fills (the loader fills %1 with the setup title only); the prompt "
            "shows it as it stands");
      }
      continue;
    }
    if (text.size() > ShortText::kMaxLength)
      throw InputError(source.Origin(id), Describe(id) + " is " + std::to_string(text.size()) + inCodePage);
    if (const auto marker = MarkerShownAsItStands(text)) {
      warnings.push_back(
          source.Origin(id) + ": " + Describe(id) + " holds " + *marker +
          ", which no value fills (the loader fills no %n in this message); the box shows it as "
          "it stands");
    }
  }
}

}  // namespace wexo::cli
