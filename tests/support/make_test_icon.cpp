// Writes the test icon of the Wine tests: five sizes, bitmaps and PNG, each of its own colour.
#include <cstdio>

#include "support/icon_writer.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: make_test_icon OUT.ico\n", stderr);
    return 2;
  }
  const wexo::pack::Bytes ico = wexo::test::WriteTestIcon(
      {{16, false, 0x11}, {24, false, 0x22}, {32, false, 0x33}, {48, true, 0x44}, {256, true, 0x55}});
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr || std::fwrite(ico.data(), 1, ico.size(), out) != ico.size() || std::fclose(out) != 0)
    return 1;
  return 0;
}
