// The contents of a version resource: the numbers of its fixed part and its string fields.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pack/version_info_format.h"

namespace wexo::pack {

using VersionNumber = std::array<std::uint16_t, 4>;

struct VersionInfo {
  VersionNumber FileVersion{};
  VersionNumber ProductVersion{};
  std::uint32_t FileFlagsMask = version::kFlagsMaskAll;
  std::uint32_t FileFlags = 0;
  std::uint32_t FileOs = version::kOsNtWindows32;
  std::uint32_t FileType = version::kTypeApplication;
  std::uint32_t FileSubtype = 0;
  std::uint16_t Language = version::kLanguageUsEnglish;
  std::uint16_t CodePage = version::kCodePageUnicode;
  std::vector<std::pair<std::string, std::string>> Strings;  // UTF-8 name and value, in order

  /// The value of a string field, if present.
  std::optional<std::string> String(std::string_view name) const;
  bool operator==(const VersionInfo&) const = default;
};

/// "1.2.3.4" from a version number.
std::string VersionText(const VersionNumber& number);
/// A version number from one to four dot-separated decimal numbers of 0 to 65535 ("1.2" is
/// 1.2.0.0); none for anything else.
std::optional<VersionNumber> ParseVersionNumber(std::string_view text);

}  // namespace wexo::pack
