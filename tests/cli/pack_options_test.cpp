// The table of pack's options against what is written from it and about it: the help names every
// option and no other, and the CMake package's keyword lists (WexoPackOptions.cmake, read from the
// table when the tree is configured) hold each option once, under the kind of its value.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "cli/commands.h"
#include "cli/pack_options.h"

namespace wexo::cli {
namespace {

std::set<std::string> OptionsNamedIn(std::string_view text) {
  static const std::regex kOption("(^|[^A-Za-z0-9_-])(--[a-z][a-z-]*)");
  std::set<std::string> names;
  const std::string s(text);
  for (auto it = std::sregex_iterator(s.begin(), s.end(), kOption); it != std::sregex_iterator(); ++it)
    names.insert((*it)[2].str());
  return names;
}

// "PRODUCT_NAME" for "--product-name".
std::string KeywordOf(std::string_view option) {
  std::string keyword;
  for (const char c : option.substr(2)) keyword += c == '-' ? '_' : static_cast<char>(c - 'a' + 'A');
  return keyword;
}

TEST(PackOptionsTest, TheHelpNamesEveryOptionOfTheTableAndNoOther) {
  const std::set<std::string> named = OptionsNamedIn(kPackHelp);
  std::set<std::string> table;
  for (const PackOption& option : kPackOptions) {
    table.insert(std::string(option.Spec.Name));
    EXPECT_EQ(named.count(std::string(option.Spec.Name)), 1u)
        << option.Spec.Name << " is not in wexo help pack";
    if (!option.Spec.OldName.empty()) table.insert(std::string(option.Spec.OldName));
  }
  // extract --all, which the help points to as the writer of project files.
  table.insert("--all");
  for (const std::string& name : named)
    EXPECT_EQ(table.count(name), 1u) << name << " is in the help, not in the table";
}

TEST(PackOptionsTest, TheCMakeKeywordsAreTheTable) {
  std::ifstream file(WEXO_BINARY_DIR "/WexoPackOptions.cmake");
  ASSERT_TRUE(file) << "no " WEXO_BINARY_DIR "/WexoPackOptions.cmake";
  std::map<std::string, std::string> kindOf;  // keyword -> list it stands in
  static const std::regex kList(R"(^set\(_wexo_pack_([a-z]+)_keywords ?([A-Z_ ]*)\)$)");
  std::string line;
  while (std::getline(file, line)) {
    std::smatch m;
    if (!std::regex_match(line, m, kList)) continue;
    std::istringstream words(m[2].str());
    for (std::string word; words >> word;) {
      EXPECT_TRUE(kindOf.emplace(word, m[1].str()).second) << word << " stands in two lists";
    }
  }
  const std::map<PackValue, std::string> kListOf = {
      {PackValue::kFlag, "flag"},     {PackValue::kText, "text"},     {PackValue::kInput, "input"},
      {PackValue::kFolder, "folder"}, {PackValue::kOutput, "output"}, {PackValue::kList, "list"}};
  for (const PackOption& option : kPackOptions) {
    const std::string keyword = KeywordOf(option.Spec.Name);
    ASSERT_EQ(kindOf.count(keyword), 1u) << keyword << " is missing";
    EXPECT_EQ(kindOf[keyword], kListOf.at(option.Value)) << keyword;
    EXPECT_EQ(option.Value == PackValue::kFlag, !option.Spec.TakesValue) << keyword;
  }
  EXPECT_EQ(kindOf.size(), std::size(kPackOptions));
}

}  // namespace
}  // namespace wexo::cli
