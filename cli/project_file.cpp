// Reading the project file: its lines, its keys, and paths relative to the file's own folder.
#include "cli/project_file.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "cli/code_page.h"
#include "cli/file_io.h"
#include "cli/nearest_name.h"
#include "cli/tool_error.h"
#include "pack/version_info.h"

namespace wexo::cli {

namespace {

constexpr std::string_view kPathKeys[] = {"Stub", "Setup", "Messages", "Icon", "SetupData", "InstallationData", "Output", "Files"};

std::string_view Trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// Why a value cannot be taken for key, or empty.
std::string CheckValue(std::string_view key, std::string_view value) {
  if (key == "Arch" && value != "x86" && value != "x64") return "Arch takes x86 or x64";
  if (key == "SkipPrompt" && value != "0" && value != "1") return "SkipPrompt takes 0 or 1";
  if (key == "AllUsers" && value != "0" && value != "1") return "AllUsers takes 0 or 1";
  if (key == "Compression" && value != "default" && value != "max") return "Compression takes default or max";
  if (key == "CodePage") {
    unsigned codePage = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), codePage);
    if (error != std::errc() || end != value.data() + value.size() || !IsSupportedCodePage(codePage))
      return "CodePage " + std::string(value) + " is not supported; use " + std::string(kSupportedCodePagesText);
  }
  if ((key == "FileVersion" || key == "ProductVersion") && !pack::ParseVersionNumber(value)) {
    return std::string(key) + " " + std::string(value) +
           " is not a version: give one to four numbers of 0 to 65535 with dots, as 1.2.3.4";
  }
  return {};
}

}  // namespace

std::optional<std::string> ProjectFile::Value(std::string_view key) const {
  for (const auto& [name, value] : values_) {
    if (name == key) return value;
  }
  return std::nullopt;
}

bool ProjectFile::SkipPrompt() const { return Value("SkipPrompt") == "1"; }
bool ProjectFile::AllUsers() const { return Value("AllUsers") == "1"; }

ProjectFile ReadProjectFile(const std::string& path) {
  const pack::Bytes bytes = ReadInputFile(path);
  const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::filesystem::path folder = PathOf(path).parent_path();
  ProjectFile project;
  project.path_ = path;
  std::vector<int> lines;
  int number = 0;
  for (std::size_t at = 0; at < content.size();) {
    const std::size_t end = std::min(content.find('\n', at), content.size());
    std::string_view line = content.substr(at, end - at);
    at = end + 1;
    ++number;
    const auto raise = [&](const std::string& reason) {
      throw InputError(path + ":" + std::to_string(number), reason);
    };
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (number == 1 && line.starts_with("\xEF\xBB\xBF")) line.remove_prefix(3);  // a UTF-8 byte order mark
    const std::string_view trimmed = Trim(line);
    if (trimmed.empty() || trimmed.front() == '#') continue;
    if (FindInvalidUtf8(line) != std::string_view::npos) raise("the line is not valid UTF-8");
    const std::size_t equals = trimmed.find('=');
    if (equals == std::string_view::npos) raise("the line is not Key=value");
    const std::string_view written = Trim(trimmed.substr(0, equals));
    const std::string_view value = Trim(trimmed.substr(equals + 1));
    const auto known = std::find_if(kProjectKeys.begin(), kProjectKeys.end(),
                                    [&](std::string_view k) { return SameNameIgnoringCase(k, written); });
    if (known == kProjectKeys.end()) {
      const std::optional<std::string_view> meant = NearestName(written, kProjectKeys);
      raise("unknown key \"" + std::string(written) + "\"" +
            (meant ? " (did you mean " + std::string(*meant) + "?)" : ""));
    }
    const std::string_view key = *known;
    for (std::size_t i = 0; i < project.values_.size(); ++i) {
      if (project.values_[i].first == key)
        raise(std::string(key) + " is given twice (first on line " + std::to_string(lines[i]) + ")");
    }
    if (value.empty()) raise(std::string(key) + " has no value");
    if (const std::string reason = CheckValue(key, value); !reason.empty()) raise(reason);
    std::string stored(value);
    const bool isPath = std::find(std::begin(kPathKeys), std::end(kPathKeys), key) != std::end(kPathKeys);
    // A path in the file is relative to the file, wherever the tool runs; "-" stays standard input.
    if (isPath && stored != "-") stored = Utf8Of((folder / PathOf(stored)).lexically_normal());
    project.values_.emplace_back(key, std::move(stored));
    lines.push_back(number);
  }
  return project;
}

}  // namespace wexo::cli
