// The messages source: parsing `ID=text` lines with their escapes, and writing them back.
#include "cli/messages_source.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <utility>
#include <vector>

#include "cli/arguments.h"
#include "cli/code_page.h"
#include "cli/nearest_name.h"
#include "cli/tool_error.h"
#include "loader/payload_digests.h"

namespace wexo::cli {

namespace {

// Ties a loader message's id to the name a source line may use for it. Name views a string
// literal, so it stays valid for the whole run.
struct NamedMessage {
  MessageId Id;
  std::string_view Name;
};
// Read in both directions: MessageIdOf goes from name to id, LoaderMessageName from id to name. A
// name added here is accepted on input, suggested after a misspelling and written on output with
// no further change.
constexpr NamedMessage kLoaderMessages[] = {
    {MsgIdErrorCaption, "ErrorCaption"}, {MsgIdTempFileFailed, "TempFileFailed"},
    {MsgIdLaunchFailed, "LaunchFailed"}, {MsgIdPromptCaption, "PromptCaption"},
    {MsgIdFilesDamaged, "FilesDamaged"}, {MsgIdPromptText, "PromptText"},
};

constexpr std::string_view kTitleKey = "Title";
constexpr std::string_view kCodePageKey = "CodePage";
constexpr std::string_view kSkipPromptKey = "SkipPrompt";
constexpr std::string_view kSummaryTextKey = "SummaryText";  // followed by 1 to 6
constexpr std::string_view kSummaryFixedKey = "SummaryFixed";

// Strips spaces and tabs only, and returns a view into the same characters, so the result lives no
// longer than the text passed in.
std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Raises the error of one line of the source.
class LineErrors {
 public:
  // Keeps a reference to the file name, which must outlive this object; Line makes a new one for
  // each source line.
  LineErrors(const std::string& fileName, int line) : fileName_(fileName), line_(line) {}
  // Never returns, which is why callers go on to use a value right after their check without a
  // branch of their own.
  [[noreturn]] void Raise(const std::string& reason) const {
    throw InputError(fileName_ + ":" + std::to_string(line_), reason);
  }

 private:
  const std::string& fileName_;
  int line_;
};

// Turns the text behind '=' into the real message text: the four characters a\nb become a, a line
// feed and b. Everything outside an escape is kept as it is, blanks included.
std::string Unescape(std::string_view raw, const LineErrors& errors) {
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    // Texts in a messages file end at their NUL, so one inside a text would cut it short.
    if (raw[i] == '\0') errors.Raise("a text may not hold a NUL character");
    if (raw[i] != '\\') {
      text += raw[i];
      continue;
    }
    // Steps onto the character behind the backslash; the loop's own increment then passes it, so
    // in \\n the second backslash is used up and the n stays a plain letter.
    if (++i == raw.size()) errors.Raise("the line ends in a lone backslash (write \\\\ for a backslash)");
    switch (raw[i]) {
      case 'n':
        text += '\n';
        break;
      case 'r':
        text += '\r';
        break;
      case 't':
        text += '\t';
        break;
      case '\\':
        text += '\\';
        break;
      default:
        errors.Raise("unknown escape \\" + std::string(1, raw[i]) + " (write \\\\ for a backslash)");
    }
  }
  return text;
}

// The inverse of Unescape and limited to the same four escapes; one added here alone would be
// refused on reading. An unescaped line feed would split the text over two lines, and a carriage
// return at its end would be dropped as part of the line ending.
std::string Escape(std::string_view text) {
  std::string raw;
  for (const char c : text) {
    switch (c) {
      case '\n':
        raw += "\\n";
        break;
      case '\r':
        raw += "\\r";
        break;
      case '\t':
        raw += "\\t";
        break;
      case '\\':
        raw += "\\\\";
        break;
      default:
        raw += c;
    }
  }
  return raw;
}

std::string DescribeMessage(MessageId id) {
  const std::string_view name = LoaderMessageName(id);
  return "message " + std::to_string(id) + (name.empty() ? "" : " (" + std::string(name) + ")");
}

// Accepts a leading sign so that "-1" is reported as an id out of range rather than as an unknown
// setting. A sign alone is no integer.
bool IsInteger(std::string_view key) {
  if (!key.empty() && (key.front() == '-' || key.front() == '+')) key.remove_prefix(1);
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The id a message key names, or none when the key is no message id.
std::optional<MessageId> MessageIdOf(std::string_view key, const LineErrors& errors) {
  // A numeric key is settled here: it gives an id or raises, and never falls through to the names
  // or settings.
  if (IsInteger(key)) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), value);
    // Parsing into an unsigned value fails on a sign and on overflow, so both end in the same
    // range error as an id of MessageCount or more.
    if (error != std::errc() || end != key.data() + key.size() || value >= MessageCount) {
      errors.Raise("message id " + std::string(key) + " is out of range (0 to " +
                   std::to_string(MessageCount - 1) + ")");
    }
    return static_cast<MessageId>(value);
  }
  for (const NamedMessage& m : kLoaderMessages) {
    if (SameNameIgnoringCase(m.Name, key)) return m.Id;
  }
  return std::nullopt;
}

// Every name a line may start with, for the suggestion after an unknown one.
std::vector<std::string_view> KnownKeys() {
  // Static because the returned views point into these strings; as a local it would leave them
  // dangling once the function returns.
  static const std::vector<std::string> summaryTexts = [] {
    std::vector<std::string> keys;
    for (std::size_t i = 1; i <= kExtraSummaryTexts; ++i)
      keys.push_back(std::string(kSummaryTextKey) + std::to_string(i));
    return keys;
  }();
  std::vector<std::string_view> keys;
  for (const NamedMessage& m : kLoaderMessages) keys.push_back(m.Name);
  keys.insert(keys.end(), {kTitleKey, kCodePageKey, kSkipPromptKey, kSummaryFixedKey});
  keys.insert(keys.end(), summaryTexts.begin(), summaryTexts.end());
  return keys;
}

// The index of SummaryText1..6 that key names, any case.
std::optional<std::size_t> SummaryTextIndex(std::string_view key) {
  // Exactly one character may follow the prefix, so SummaryText12 is not taken for SummaryText1.
  if (key.size() != kSummaryTextKey.size() + 1 ||
      !SameNameIgnoringCase(key.substr(0, kSummaryTextKey.size()), kSummaryTextKey))
    return std::nullopt;
  const char digit = key.back();
  if (digit < '1' || digit >= static_cast<char>('1' + kExtraSummaryTexts)) return std::nullopt;
  // Zero-based: SummaryText3 gives index 2. Line adds the 1 back for its messages.
  return static_cast<std::size_t>(digit - '1');
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Collects the source line by line. Call Line for each line in file order, then Take once.
// Repeated messages are recognised by their slot in source_, repeated settings by settingLines_.
class SourceParser {
 public:
  explicit SourceParser(const std::string& fileName) : fileName_(fileName) {}

  void Line(std::string_view line, int number) {
    const LineErrors errors(fileName_, number);
    // Lines are split at the line feed alone, so a file with Windows line endings leaves a
    // carriage return here that would otherwise become part of the text.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == '#') return;
    // Checked after comments are skipped, so a comment may hold bytes in another encoding.
    const std::size_t invalid = FindInvalidUtf8(line);
    if (invalid != std::string_view::npos) {
      char byte[8];
      std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(line[invalid]));
      errors.Raise("the line is not valid UTF-8 (byte " + std::string(byte) + ")");
    }
    // The first '=' separates, so a text may hold more of them: 5=a=b gives message 5 the text
    // "a=b".
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) errors.Raise("the line is not ID=text");
    const std::string_view key = Trim(line.substr(0, equals));
    const std::string_view raw = line.substr(equals + 1);
    if (key.empty()) errors.Raise("the line has no ID in front of its '='");

    if (const std::optional<MessageId> id = MessageIdOf(key, errors)) {
      SourceText& message = source_.Messages[*id];
      // Looked up by id, so a message given once by number and once by name still counts as given
      // twice.
      if (message.Given()) {
        errors.Raise(DescribeMessage(*id) + " is given twice (first on line " + std::to_string(message.Line) +
                     ")");
      }
      // The text is taken from raw, not trimmed, since blanks around it belong to it; the line
      // number serves a later report of a duplicate.
      message = {Unescape(raw, errors), number};
      WarnOfBlanks(DescribeMessage(*id), raw, number);
    } else if (SameNameIgnoringCase(key, kTitleKey)) {
      SetText(source_.Title, kTitleKey, raw, number, errors);
    } else if (const std::optional<std::size_t> summary = SummaryTextIndex(key)) {
      SetText(source_.SummaryTexts[*summary], std::string(kSummaryTextKey) + std::to_string(*summary + 1),
              raw, number, errors);
    } else if (SameNameIgnoringCase(key, kCodePageKey)) {
      // Passes the constant rather than the key as typed, so spellings that differ only in case
      // count as the same setting.
      SetOnce(kCodePageKey, number, errors);
      source_.CodePage = ParseCodePage(Trim(raw), errors);
      source_.CodePageLine = number;
    } else if (SameNameIgnoringCase(key, kSkipPromptKey)) {
      SetOnce(kSkipPromptKey, number, errors);
      const std::optional<bool> yes = ParseYesNo(Trim(raw));
      if (!yes) errors.Raise("SkipPrompt takes " + std::string(kYesNoWords));
      source_.SkipPrompt = yes.value_or(false);
    } else if (SameNameIgnoringCase(key, kSummaryFixedKey)) {
      SetOnce(kSummaryFixedKey, number, errors);
      source_.SummaryFixed = ParseFixedBytes(Trim(raw), errors);
    } else {
      const std::vector<std::string_view> known = KnownKeys();
      const std::optional<std::string_view> meant = NearestName(key, known);
      errors.Raise("unknown message id or setting \"" + std::string(key) + "\"" +
                   (meant ? " (did you mean " + std::string(*meant) + "?)" : ""));
    }
  }

  // Moves the result out, leaving the parser with nothing dependable to add to.
  MessagesSource Take() { return std::move(source_); }

 private:
  // Raises if the setting was already seen, otherwise notes its line. Names are compared exactly,
  // so callers must pass the canonical spelling.
  void SetOnce(std::string_view key, int number, const LineErrors& errors) {
    for (const auto& [name, line] : settingLines_) {
      if (name == key)
        errors.Raise(std::string(key) + " is given twice (first on line " + std::to_string(line) + ")");
    }
    settingLines_.emplace_back(std::string(key), number);
  }

  void SetText(SourceText& target, std::string_view key, std::string_view raw, int number,
               const LineErrors& errors) {
    SetOnce(key, number, errors);
    target = {Unescape(raw, errors), number};
    WarnOfBlanks(std::string(key), raw, number);
  }

  // "Key = value" reads as if the blanks were layout, but a text begins right after its '='.
  void WarnOfBlanks(const std::string& what, std::string_view raw, int number) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    if (raw.empty() || (!blank(raw.front()) && !blank(raw.back()))) return;
    // Relies on the return above: at least one end is blank here, so if the last character is not,
    // the first must be. A text of a single blank both begins and ends with one.
    const char* where = !blank(raw.back()) ? "begins" : !blank(raw.front()) ? "ends" : "begins and ends";
    source_.Warnings.push_back(fileName_ + ":" + std::to_string(number) + ": the text of " + what + " " +
                               where + " with a blank, which stays part of the text");
  }

  static unsigned ParseCodePage(std::string_view value, const LineErrors& errors) {
    unsigned codePage = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), codePage);
    // The whole value must be consumed, so "1252x" is refused, as is an empty value.
    if (error != std::errc() || end != value.data() + value.size() || !IsSupportedCodePage(codePage)) {
      errors.Raise("code page \"" + std::string(value) + "\" is not supported; use " +
                   std::string(kSupportedCodePagesText));
    }
    return codePage;
  }

  static std::array<std::uint8_t, kSummaryFixedSize> ParseFixedBytes(std::string_view value,
                                                                     const LineErrors& errors) {
    std::array<std::uint8_t, kSummaryFixedSize> bytes{};
    const bool digitsOk = std::all_of(value.begin(), value.end(), [](char c) { return HexDigit(c) >= 0; });
    // The length and digits are checked before the loop, which reads two digits per byte without
    // further tests.
    if (value.size() != 2 * bytes.size() || !digitsOk) {
      errors.Raise("SummaryFixed takes " + std::to_string(bytes.size()) + " bytes as " +
                   std::to_string(2 * bytes.size()) + " hex digits");
    }
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      // The first digit of a pair is the high half: "a0" becomes 10 * 16 + 0 = 160.
      bytes[i] = static_cast<std::uint8_t>(HexDigit(value[2 * i]) << 4 | HexDigit(value[2 * i + 1]));
    }
    return bytes;
  }

  const std::string& fileName_;
  MessagesSource source_;
  std::vector<std::pair<std::string, int>> settingLines_;
};

}  // namespace

// Gives an empty view for an id without a name; callers take that as the sign to fall back on the
// number.
std::string_view LoaderMessageName(MessageId id) noexcept {
  for (const NamedMessage& m : kLoaderMessages) {
    if (m.Id == id) return m.Name;
  }
  return {};
}

MessagesSource ParseMessagesSource(std::string_view content, const std::string& fileName) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  // Left in place, the mark would become part of the first line's key, or hide the '#' of a
  // comment.
  if (content.starts_with(kByteOrderMark)) content.remove_prefix(kByteOrderMark.size());
  SourceParser parser(fileName);
  int number = 0;
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    parser.Line(content.substr(0, end), ++number);
    // A last line without a line feed is still parsed, and a final line feed adds no empty line.
    // Blank lines and comments count too, so reported numbers match an editor's.
    content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
  }
  return parser.Take();
}

std::string FormatMessagesSource(const MessagesSource& source, std::string_view comment) {
  std::string out;
  while (!comment.empty()) {
    const std::size_t end = comment.find('\n');
    const std::string_view line = comment.substr(0, end);
    out += line.empty() ? "#\n" : "# " + std::string(line) + "\n";
    comment.remove_prefix(end == std::string_view::npos ? comment.size() : end + 1);
  }
  const auto line = [&out](std::string_view key, std::string_view value) {
    out += std::string(key) + "=" + std::string(value) + "\n";
  };
  if (source.Title.Given()) line(kTitleKey, Escape(source.Title.Text));
  if (source.CodePage) line(kCodePageKey, std::to_string(*source.CodePage));
  if (source.SkipPrompt) line(kSkipPromptKey, *source.SkipPrompt ? "yes" : "no");
  for (std::size_t i = 0; i < source.SummaryTexts.size(); ++i) {
    if (source.SummaryTexts[i].Given())
      line(std::string(kSummaryTextKey) + std::to_string(i + 1), Escape(source.SummaryTexts[i].Text));
  }
  if (source.SummaryFixed) {
    line(kSummaryFixedKey, LowerHex(*source.SummaryFixed));
  }
  out += "\n";
  for (std::size_t id = 0; id < MessageCount; ++id) {
    const SourceText& message = source.Messages[id];
    const std::string_view name = LoaderMessageName(static_cast<MessageId>(id));
    // An absent loader message would be filled with the built-in text; an empty one must be said.
    if (!message.Given() || (message.Text.empty() && name.empty())) continue;
    line(name.empty() ? std::to_string(id) : std::string(name), Escape(message.Text));
  }
  return out;
}

}  // namespace wexo::cli
