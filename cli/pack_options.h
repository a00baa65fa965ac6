// Every option of wexo pack, in one table: the parser takes it, a test holds the help to it, and the
// CMake package's wexo_add_installer() takes one keyword per entry (cmake/pack_options.cmake reads
// this file when the tree is configured).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "cli/arguments.h"

namespace wexo::cli {

/// What an option's value is, for those who pass it on: wexo_add_installer() makes an input's or
/// a folder's path absolute and packs again when it changes, and hands a text on as written; a
/// list is a text option given once per item (a keyword with several values).
enum class PackValue : std::uint8_t { kFlag, kText, kInput, kFolder, kOutput, kList };

struct PackOption {
  OptionSpec Spec;
  PackValue Value;
  bool ForFiles = false;  // goes with --files alone
};

// cmake/pack_options.cmake reads the entries by their form: one per line, written as these are.
inline constexpr PackOption kPackOptions[] = {
    {{"--arch", {}, true}, PackValue::kText},
    {{"--stub", {}, true}, PackValue::kInput},
    {{"--setup", {}, true}, PackValue::kInput},
    {{"--title", {}, true}, PackValue::kText},
    {{"--output", "-o", true}, PackValue::kOutput},
    {{"--messages", {}, true}, PackValue::kInput},
    {{"--skip-prompt", {}, false}, PackValue::kFlag},
    {{"--strict", {}, false}, PackValue::kFlag},
    {{"--setup-data", {}, true}, PackValue::kInput},
    {{"--installation-data", {}, true, "--disk-data"}, PackValue::kInput},
    {{"--codepage", {}, true}, PackValue::kText},
    {{"--sign-command", {}, true}, PackValue::kText},
    {{"--icon", {}, true}, PackValue::kInput},
    {{"--product-name", {}, true}, PackValue::kText},
    {{"--product-version", {}, true}, PackValue::kText},
    {{"--file-version", {}, true}, PackValue::kText},
    {{"--company-name", {}, true}, PackValue::kText},
    {{"--file-description", {}, true}, PackValue::kText},
    {{"--legal-copyright", {}, true}, PackValue::kText},
    {{"--original-filename", {}, true}, PackValue::kText},
    {{"--files", {}, true}, PackValue::kFolder, true},
    {{"--folder-name", {}, true}, PackValue::kText, true},
    {{"--app-id", {}, true}, PackValue::kText, true},
    {{"--start-menu", {}, true, {}, true}, PackValue::kList, true},
    {{"--desktop-shortcut", {}, false}, PackValue::kFlag, true},
    {{"--license", {}, true}, PackValue::kInput, true},
    {{"--all-users", {}, false}, PackValue::kFlag, true},
    {{"--scope", {}, true}, PackValue::kText, true},
    {{"--url", {}, true}, PackValue::kText, true},
    {{"--help-url", {}, true}, PackValue::kText, true},
    {{"--associate", {}, true, {}, true}, PackValue::kList, true},
    {{"--compression", {}, true}, PackValue::kText, true},
    {{"--project", {}, true}, PackValue::kInput},
};

/// The table as the parser takes it.
inline std::vector<OptionSpec> PackOptionSpecs() {
  std::vector<OptionSpec> specs;
  for (const PackOption& option : kPackOptions) specs.push_back(option.Spec);
  return specs;
}

}  // namespace wexo::cli
