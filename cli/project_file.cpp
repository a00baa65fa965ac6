// Reading the project file: its lines, its keys, and paths relative to the file's own folder.
#include "cli/project_file.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "cli/arguments.h"
#include "cli/code_page.h"
#include "cli/file_io.h"
#include "cli/nearest_name.h"
#include "cli/tool_error.h"
#include "pack/version_info.h"

namespace wexo::cli {

namespace {

// Turns a text file of Key=value lines into a ProjectFile: an ordered list of keys and checked
// texts that the rest of the tool queries. ReadProjectFile goes through the bytes once, brings
// each key to its listed spelling, refuses values the key cannot take and rebases paths, then
// makes a second pass over the stored pairs for a rule that needs two keys. The accessors parse
// the stored texts again on each call and rely on the checks made while reading, so a looser
// CheckValue would also need changes there. ProjectValue goes the other way and writes a text so
// that the reader gets it back.
constexpr std::string_view kPathKeys[] = {
    "Stub", "Setup", "Messages", "Icon", "SetupData", "InstallationData", "Output", "Files", "License"};

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// VersionLanguage and VersionCodePage do not match the prefix, because it ends in a dot; they are
// numbers and are handled by IsNumberKey.
bool IsVersionString(std::string_view key) {
  return key.starts_with(kVersionFieldPrefix) ||
         std::find(kVersionFieldNames.begin(), kVersionFieldNames.end(), key) != kVersionFieldNames.end();
}

// A number in decimal or, after 0x, in hex, up to max.
std::optional<std::uint32_t> ParseNumber(std::string_view text, std::uint32_t max) {
  // There is no octal: "010" is ten and "0x10" is sixteen. A bare "0x" is too short for the hex
  // branch, so it is read in decimal, stops at the x and is refused.
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint32_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base);
  // from_chars stops quietly at the first character it cannot use, so the end has to be compared
  // as well, or "12abc" would pass as 12.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || number > max)
    return std::nullopt;
  return number;
}

// The two 16-bit limits match the casts to uint16_t in Identity(), which would otherwise cut off
// high bits.
std::uint32_t NumberLimit(std::string_view key) {
  return key == "VersionLanguage" || key == "VersionCodePage" ? 0xFFFF : 0xFFFFFFFF;
}

bool IsNumberKey(std::string_view key) {
  return key == "VersionLanguage" || key == "VersionCodePage" ||
         std::find(kFixedFieldNames.begin(), kFixedFieldNames.end(), key) != kFixedFieldNames.end();
}

// A quoted value's text, or none when its escapes or its closing quote are wrong.
std::optional<std::string> Unquoted(std::string_view value) {
  // The size test refuses a lone quote, which would otherwise count as both the opening and the
  // closing one.
  if (value.size() < 2 || value.back() != '"') return std::nullopt;
  std::string text;
  for (std::size_t i = 1; i + 1 < value.size(); ++i) {
    // A bare quote before the last character means the text ended early, as in "a"b", so the value
    // is refused rather than cut short.
    if (value[i] == '"') return std::nullopt;
    if (value[i] != '\\') {
      text += value[i];
      continue;
    }
    // The character after the backslash must come before the closing quote. In "ab\" the backslash
    // is at index 3 of 5, so 3 + 2 reaches the size: the last quote is escaped and nothing closes
    // the text.
    if (i + 2 >= value.size()) return std::nullopt;
    switch (value[++i]) {
      case '"':
        text += '"';
        break;
      case '\\':
        text += '\\';
        break;
      case 'n':
        text += '\n';
        break;
      case 'r':
        text += '\r';
        break;
      case 't':
        text += '\t';
        break;
      default:
        return std::nullopt;
    }
  }
  return text;
}

// Why a value cannot be taken for key, or empty.
std::string CheckValue(std::string_view key, std::string_view value) {
  if (key == "Arch" && value != "x86" && value != "x64") return "Arch takes x86 or x64";
  for (const std::string_view flag : {"SkipPrompt", "AllUsers", "DesktopShortcut"}) {
    if (key == flag && !ParseYesNo(value)) return std::string(flag) + " takes " + std::string(kYesNoWords);
  }
  if (key == "Scope" && value != "user" && value != "machine" && value != "either")
    return "Scope takes user, machine or either";
  if (key == "Compression" && value != "default" && value != "max" && value != "zstd" && value != "deflate")
    return "Compression takes default, max, zstd or deflate";
  // Identity() dereferences the parsed language and code page without a test, which holds only
  // because this check has refused what ParseNumber cannot read.
  if (IsNumberKey(key) && !ParseNumber(value, NumberLimit(key))) {
    return std::string(key) + " " + std::string(value) + " is not a number of 0 to " +
           (NumberLimit(key) == 0xFFFF ? "0xFFFF" : "0xFFFFFFFF") + " (decimal, or hex after 0x)";
  }
  if (key == "CodePage") {
    unsigned codePage = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), codePage);
    if (error != std::errc() || end != value.data() + value.size() || !IsSupportedCodePage(codePage))
      return "CodePage " + std::string(value) + " is not supported; use " +
             std::string(kSupportedCodePagesText);
  }
  if ((key == "FileVersionNumber" || key == "ProductVersionNumber") && !pack::ParseVersionNumber(value)) {
    return std::string(key) + " " + std::string(value) +
           " is not a version: give one to four numbers of 0 to 65535 with dots, as 1.2.3.4";
  }
  return {};
}

}  // namespace

// Compares the exact spelling, which is enough because ReadProjectFile stores listed keys as
// kProjectKeys writes them. For a repeated key this gives only the first value.
std::optional<std::string> ProjectFile::Value(std::string_view key) const {
  for (const auto& [name, value] : values_) {
    if (name == key) return value;
  }
  return std::nullopt;
}

std::vector<std::string> ProjectFile::Values(std::string_view key) const {
  std::vector<std::string> values;
  for (const auto& [name, value] : values_) {
    if (name == key) values.push_back(value);
  }
  return values;
}

// ReadProjectFile has refused flag values that ParseYesNo cannot read, so none here means that the
// key is absent.
std::optional<bool> ProjectFile::Flag(std::string_view key) const {
  const std::optional<std::string> value = Value(key);
  if (!value) return std::nullopt;
  return ParseYesNo(*value);
}

std::optional<bool> ProjectFile::SkipPrompt() const { return Flag("SkipPrompt"); }
std::optional<bool> ProjectFile::AllUsers() const { return Flag("AllUsers"); }

IdentityInputs ProjectFile::Identity() const {
  IdentityInputs in;
  in.Icon = Value("Icon");
  for (const auto& [key, value] : values_) {
    if (!IsVersionString(key)) continue;
    // The field goes on without the prefix: "Version.Comments" becomes "Comments", while a listed
    // key such as ProductName is already the field's name.
    const std::string_view name =
        key.starts_with(kVersionFieldPrefix) ? std::string_view(key).substr(kVersionFieldPrefix.size()) : key;
    in.Strings.emplace_back(name, value);
  }
  if (const auto v = Value("FileVersionNumber")) in.FileVersion = pack::ParseVersionNumber(*v);
  if (const auto v = Value("ProductVersionNumber")) in.ProductVersion = pack::ParseVersionNumber(*v);
  // The index in kFixedFieldNames is also the index in Fixed, so the two must keep the same order.
  for (std::size_t i = 0; i < kFixedFieldNames.size(); ++i) {
    if (const auto v = Value(kFixedFieldNames[i])) in.Fixed[i] = ParseNumber(*v, 0xFFFFFFFF);
  }
  if (const auto v = Value("VersionLanguage"))
    in.Language = static_cast<std::uint16_t>(*ParseNumber(*v, 0xFFFF));
  if (const auto v = Value("VersionCodePage"))
    in.CodePage = static_cast<std::uint16_t>(*ParseNumber(*v, 0xFFFF));
  return in;
}

// The inverse of Unquoted. Quotes are needed where the reader would change the text: it trims
// blanks at the ends, ends the line at a newline and takes a leading quote as the start of quoted
// text. A quote further in needs none, so 5" disk stays as it is.
std::string ProjectValue(std::string_view value) {
  const bool plain = value.empty() || (value.front() != ' ' && value.front() != '\t' && value.back() != ' ' &&
                                       value.back() != '\t' && value.front() != '"' &&
                                       std::none_of(value.begin(), value.end(), [](char c) {
                                         // Without the cast, bytes of multibyte UTF-8 characters
                                         // would be negative where char is signed and would count
                                         // as control characters.
                                         return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
                                       }));
  if (plain) return std::string(value);
  std::string quoted = "\"";
  for (const char c : value) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (c == '\n') {
      quoted += "\\n";
    } else if (c == '\r') {
      quoted += "\\r";
    } else if (c == '\t') {
      quoted += "\\t";
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

ProjectFile ReadProjectFile(const std::string& path) {
  const pack::Bytes bytes = ReadInputFile(path);
  const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Empty when the path is a bare file name, which leaves the file's relative paths relative to
  // the current directory.
  const std::filesystem::path folder = PathOf(path).parent_path();
  ProjectFile project;
  project.path_ = path;
  // Runs parallel to project.values_: lines[i] is the line that gave values_[i], kept for the
  // messages about an earlier line.
  std::vector<int> lines;
  int number = 0;
  for (std::size_t at = 0; at < content.size();) {
    // The last line may lack a newline: find then gives npos, min turns it into the size, and the
    // loop ends after that line.
    const std::size_t end = std::min(content.find('\n', at), content.size());
    std::string_view line = content.substr(at, end - at);
    at = end + 1;
    ++number;
    // It always throws, so the code after a call can count on the condition it tested, for example
    // that key is set after the unknown-key branch.
    const auto raise = [&](const std::string& reason) {
      throw InputError(path + ":" + std::to_string(number), reason);
    };
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);  // a UTF-8 byte order mark
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    // Comes after the comment test, so a comment may hold bytes in another encoding.
    if (FindInvalidUtf8(line) != std::string_view::npos) raise("the line is not valid UTF-8");
    // Only the first equals sign splits the line: "Title=a=b" gives the value "a=b".
    const std::size_t equals = trimmed.find('=');
    if (equals == std::string_view::npos) raise("the line is not Key=value");
    const std::string_view written = Trim(trimmed.substr(0, equals));
    const std::string_view value = Trim(trimmed.substr(equals + 1));
    // The listed spelling is what gets stored, not the written one, since the later comparisons of
    // keys are exact.
    const auto known = std::find_if(kProjectKeys.begin(), kProjectKeys.end(),
                                    [&](std::string_view k) { return SameNameIgnoringCase(k, written); });
    std::string key;
    if (known != kProjectKeys.end()) {
      key = *known;
    } else if (written.size() > kVersionFieldPrefix.size() &&
               SameNameIgnoringCase(written.substr(0, kVersionFieldPrefix.size()), kVersionFieldPrefix)) {
      // The field's own name keeps its case: Windows looks it up as written.
      key = std::string(kVersionFieldPrefix) + std::string(written.substr(kVersionFieldPrefix.size()));
    } else {
      const std::optional<std::string_view> meant = NearestName(written, kProjectKeys);
      raise("unknown key \"" + std::string(written) + "\"" +
            (meant ? " (did you mean " + std::string(*meant) + "?)" : ""));
    }
    const bool repeats = std::find(kRepeatedProjectKeys.begin(), kRepeatedProjectKeys.end(), key) !=
                         kRepeatedProjectKeys.end();
    for (std::size_t i = 0; i < project.values_.size() && !repeats; ++i) {
      if (project.values_[i].first == key)
        raise(std::string(key) + " is given twice (first on line " + std::to_string(lines[i]) + ")");
    }
    std::string stored(value);
    // Only version strings are unquoted; for other keys a leading quote stays part of the value.
    if (IsVersionString(key) && value.starts_with('"')) {
      const std::optional<std::string> text = Unquoted(value);
      if (!text)
        raise(key +
              " starts with a quote but is no quoted text: end it with \", and write \\\", \\\\, \\n, \\r or "
              "\\t inside");
      stored = *text;
    }
    // Tests the value as written, before unquoting; an empty version string is kept as an empty
    // field.
    if (value.empty() && !IsVersionString(key)) raise(key + " has no value");
    if (const std::string reason = CheckValue(key, stored); !reason.empty()) raise(reason);
    // With the project file at build/app.wexo, "Icon=../a.ico" becomes "a.ico". An absolute path
    // replaces the folder when joined, so it keeps its place. The normalizing works on the text
    // alone and does not need the file to exist.
    const bool isPath = std::find(std::begin(kPathKeys), std::end(kPathKeys), key) != std::end(kPathKeys);
    // A path in the file is relative to the file, wherever the tool runs; "-" stays standard input.
    if (isPath && stored != "-") stored = Utf8Of((folder / PathOf(stored)).lexically_normal());
    project.values_.emplace_back(key, std::move(stored));
    lines.push_back(number);
  }
  // A version field's text may say more than its number ("2.5 beta") once the number is given apart.
  for (std::size_t i = 0; i < project.values_.size(); ++i) {
    // This has to wait until the whole file is read, since the Number line may stand below the
    // text it goes with.
    const auto& [key, value] = project.values_[i];
    if ((key == "FileVersion" || key == "ProductVersion") && !pack::ParseVersionNumber(value) &&
        !project.Value(key + "Number")) {
      throw InputError(
          path + ":" + std::to_string(lines[i]),
          key + " " + value +
              " is not a version: give one to four numbers of 0 to 65535 with dots, as 1.2.3.4 (or a " + key +
              "Number= line beside it)");
    }
  }
  return project;
}

}  // namespace wexo::cli
