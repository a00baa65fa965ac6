// wexo info on a damaged file: it shows what it could read and the first fault, with status 1.
#include <gtest/gtest.h>

#include <functional>

#include "cli/wexo_fixture.h"

namespace wexo::test {
namespace {

TEST(InfoTest, ADamagedFileIsShownAsFarAsItCanBeReadWithItsFirstFault) {
  const struct {
    const char* name;
    std::function<void(Bytes&)> damage;
    std::vector<std::string> shown;  // parts of the table, in order
    std::string fault;
  } kCases[] = {
      {"nothing appended",
       [](Bytes& f) { f = TinyStub(); },
       {"File  "},
       "Fault: there is no payload marker at offset 48 (0x30)"},
      {"setup data signature",
       [](Bytes& f) { f[static_cast<std::size_t>(IndexOf(f).SetupDataOffset)] ^= 1; },
       {"Payload marker", "  ExeAdler32", "Layout", "  messages ", "Loader messages",
        "  111  FilesDamaged    \"The test setup files are damaged\""},
       "Fault: the setup data at offset"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    Bytes installer = InstallerFixture().Build();
    c.damage(installer);
    const ProgramResult r = Wexo({"info", dir.Write("damaged.exe", installer)});
    EXPECT_EQ(r.status, 1);
    std::size_t at = 0;
    for (const std::string& part : c.shown) {
      at = r.out.find(part, at);
      EXPECT_NE(at, std::string::npos) << part << " in\n" << r.out;
    }
    EXPECT_NE(r.out.find("\n" + c.fault), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace wexo::test
