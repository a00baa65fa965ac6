// The parameter helpers of sdk/: the split by the stub's rule, the switch test exactly as the stub
// makes it, and /NAME=value lookups.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "wexo_parameters.h"

namespace {

std::vector<std::string> Split(const char* parameters) {
  std::vector<std::string> out;
  std::vector<char> buffer(std::strlen(parameters) + 1);
  const char* cursor = parameters;
  while (wexo_next_parameter(&cursor, buffer.data(), buffer.size()) == 1) out.emplace_back(buffer.data());
  return out;
}

// The same rule as the loader's table in tests/loader/command_line_test.cpp, on the cases where
// setup programs and stubs disagreed before.
TEST(SdkParameters, SplitByTheStubsRule) {
  const struct {
    const char* parameters;
    std::vector<std::string> split;
    int nb;  // wexo_has_switch(parameters, "NB-")
  } kCases[] = {
      {"", {}, 0},
      {"  \t/NB- ", {"/NB-"}, 1},
      {"/nb-", {"/nb-"}, 1},
      {"\"/NB-\"", {"/NB-"}, 1},
      {R"("\" /NB-)", {R"(" /NB-)"}, 0},
      {R"("C:\d\\" /NB-)", {R"(C:\d\)", "/NB-"}, 1},
      {R"(a\\\"b c)", {R"(a\"b)", "c"}, 0},
      {"/NB-\x01", {"/NB-\x01"}, 0},
      {"\x01/NB-", {"\x01/NB-"}, 0},
      {"a \"\" b", {"a", "", "b"}, 0},
      {"\"\"\"\"a", {"\"a"}, 0},
      {"\"a b\"\"c d\"", {"a b\"c", "d"}, 0},
      {"\xEF\xBC\x8FNB- \xE3\x80\x80/NB-", {"\xEF\xBC\x8FNB-", "\xE3\x80\x80/NB-"}, 0},
      {"/NB-x /NB", {"/NB-x", "/NB"}, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.parameters);
    EXPECT_EQ(Split(c.parameters), c.split);
    EXPECT_EQ(wexo_has_switch(c.parameters, "NB-"), c.nb);
  }
}

TEST(SdkParameters, ValuesAndSmallBuffers) {
  char value[64];
  EXPECT_EQ(wexo_parameter_value("/LOG=a \"/dir=C:\\Program Files\\App\" /x", "DIR", value, sizeof value), 1);
  EXPECT_STREQ(value, "C:\\Program Files\\App");
  EXPECT_EQ(wexo_parameter_value("/DIR=first /DIR=second", "dir", value, sizeof value), 1);
  EXPECT_STREQ(value, "second");  // the last one counts
  EXPECT_EQ(wexo_parameter_value("/DIR= /DIRX=1", "DIR", value, sizeof value), 1);
  EXPECT_STREQ(value, "");
  EXPECT_EQ(wexo_parameter_value("/DIRX=1 /DIR -DIR=2", "DIR", value, sizeof value), 0);
  EXPECT_EQ(wexo_parameter_value("/DIR=12345", "DIR", value, 5), -1);
  EXPECT_EQ(wexo_parameter_value("/DIR=1234", "DIR", value, 5), 1);

  const char* cursor = "abcd e";
  char small[4];
  EXPECT_EQ(wexo_next_parameter(&cursor, small, sizeof small), -1);
  EXPECT_STREQ(cursor, "abcd e");  // nothing moved
  char room[5];
  EXPECT_EQ(wexo_next_parameter(&cursor, room, sizeof room), 1);
  EXPECT_STREQ(room, "abcd");
  EXPECT_EQ(wexo_next_parameter(&cursor, room, sizeof room), 1);
  EXPECT_EQ(wexo_next_parameter(&cursor, room, sizeof room), 0);
}

}  // namespace
