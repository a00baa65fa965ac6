// The one case folding a packed folder's names are compared by (format/wexo_case_fold.h): the pairs
// Windows takes for one name fold alike, every simple folding of Unicode's CaseFolding.txt holds,
// and every code point folds to the smallest of its class, so that folding twice changes nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "wexo_names.h"

namespace wexo::test {
namespace {

TEST(CaseFold, NamesWindowsTakesForOneCompareEqualAndOthersDoNot) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } kPairs[] = {
      {"Read.me", "READ.ME", true},
      {"\xD4\xB1.txt", "\xD5\xA1.txt", true},  // Armenian AYB, capital and small
      {"\xC7\x84", "\xC7\x85", true},          // DZ with caron: capital and title case
      {"\xC7\x85", "\xC7\x86", true},          // title case and small
      {"\xCF\x82", "\xCE\xA3", true},          // final sigma and capital sigma
      {"\xE2\x84\xAA", "k", true},             // the Kelvin sign
      {"\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB", "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB", true},  // Файл, файл
      {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", true},  // Deseret long I, past the BMP
      {"a.txt", "a.txt ", false},
      {"a\\b", "a\\c", false},
      {"_", "-", false},
      {"\xE6\x96\x87", "\xE6\x96\x88", false},
  };
  for (const auto& p : kPairs) {
    const std::string a = p.a, b = p.b;
    EXPECT_EQ(wexo_path_fold_compare(a.data(), a.size(), b.data(), b.size()) == 0, p.same) << a << " " << b;
  }
}

TEST(CaseFold, EveryCodePointFoldsToTheSmallestOfItsClassAndEachSimpleFoldingHolds) {
  for (std::uint32_t c = 0; c <= 0x10FFFF; ++c) {
    const std::uint32_t f = wexo_case_fold(c);
    ASSERT_LE(f, c) << std::hex << c;
    ASSERT_EQ(wexo_case_fold(f), f) << std::hex << c;
  }
  // The data the table was made of (Debian's unicode-data, which scripts/install-deps.sh installs).
  std::ifstream data("/usr/share/unicode/CaseFolding.txt");
  ASSERT_TRUE(data) << "CaseFolding.txt is missing: install unicode-data";
  int checked = 0;
  for (std::string line; std::getline(data, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string code, status, mapping;
    std::getline(fields, code, ';');
    std::getline(fields, status, ';');
    std::getline(fields, mapping, ';');
    if (status != " C" && status != " S") continue;
    const auto from = static_cast<std::uint32_t>(std::stoul(code, nullptr, 16));
    const auto to = static_cast<std::uint32_t>(std::stoul(mapping, nullptr, 16));
    EXPECT_EQ(wexo_case_fold(from), wexo_case_fold(to)) << line;
    ++checked;
  }
  EXPECT_GT(checked, 1400);
}

}  // namespace
}  // namespace wexo::test
