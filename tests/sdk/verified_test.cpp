// The setup program's reader against the digest record its loader handed on: the genuine file is
// opened, a decoy at the installer's path (a folder renamed under the loader) is refused, and a
// program started without the record reads as before.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>

#include "loader/payload_digests.h"
#include "sdk_fixture.h"
#include "support/installer_fixture.h"
#include "wexo_layout.h"
#include "wexo_setup.h"

namespace wexo::test {
namespace {

struct Packed {
  InstallerFixture fixture;
  Bytes file;
  pack::InstallerLayout layout;
  std::string recordHex;
  explicit Packed(std::uint32_t seed) {
    fixture.parts.Stub = DigestStub();
    fixture.parts.DiskData = PatternBytes(100000, seed);
    file = fixture.Build(&layout);
    const std::string record = DigestRecordOf(file);
    recordHex = LowerHex(std::span(reinterpret_cast<const std::uint8_t*>(record.data()), record.size()));
  }
};

// The environment variable for the length of one test.
class RecordInEnvironment {
 public:
  explicit RecordInEnvironment(const std::string& value) { ::setenv(WEXO_DIGEST_ENVIRONMENT, value.c_str(), 1); }
  ~RecordInEnvironment() { ::unsetenv(WEXO_DIGEST_ENVIRONMENT); }
};

wexo_error OpenByHandOff(const std::string& line) {
  wexo_hand_off h;
  if (wexo_parse_hand_off(line.c_str(), &h) != WEXO_OK) return WEXO_ERROR_COMMAND_LINE;
  wexo_installer* w = nullptr;
  const wexo_error e = wexo_open(&h, &w);
  wexo_close(w);
  wexo_free_hand_off(&h);
  return e;
}

TEST(SdkVerified, TheGenuineFileOpensAndAnyOtherAtItsPathIsRefused) {
  TempDir dir;
  const Packed genuine(1);
  // The decoy: the same layout (same sizes, so the same offsets), other installation data.
  const Packed decoy(2);
  ASSERT_EQ(decoy.layout.Index.DiskDataOffset, genuine.layout.Index.DiskDataOffset);
  ASSERT_EQ(decoy.layout.IndexOffset, genuine.layout.IndexOffset);
  Bytes oneByte = genuine.file;
  oneByte[static_cast<std::size_t>(genuine.layout.Index.DiskDataOffset) + 99999] ^= 1;
  Bytes messagesByte = genuine.file;
  messagesByte[static_cast<std::size_t>(genuine.layout.Index.MessagesOffset) + 20] ^= 1;
  std::string badDigit = genuine.recordHex;
  badDigit[10] = 'G';
  // The index's digest left out of the record: the others still match, but without the index's the
  // offsets they were taken at are unproven.
  std::string noIndex = genuine.recordHex;
  const std::size_t presentDigit = 2 * WEXO_DIGEST_PRESENT + 1;  // the low digit of the lowest byte
  ASSERT_NE(wexo_hex_value(noIndex[presentDigit]) & 1, 0);
  noIndex[presentDigit] = wexo_hex_digit(static_cast<unsigned>(wexo_hex_value(noIndex[presentDigit])) & ~1u);
  std::string upper = genuine.recordHex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  const struct {
    const char* name;
    const Bytes* file;
    std::optional<std::string> record;  // none: no variable at all
    wexo_error expected;
  } kCases[] = {
      {"the genuine file", &genuine.file, genuine.recordHex, WEXO_OK},
      {"no record handed on", &decoy.file, std::nullopt, WEXO_OK},
      {"a decoy with other installation data", &decoy.file, genuine.recordHex, WEXO_ERROR_NOT_VERIFIED},
      // The reader's own checks do not look at the installation data, the record does.
      {"one byte of installation data changed", &oneByte, genuine.recordHex, WEXO_ERROR_NOT_VERIFIED},
      {"one byte of the messages block changed", &messagesByte, genuine.recordHex, WEXO_ERROR_NOT_VERIFIED},
      {"an empty record", &genuine.file, std::string(), WEXO_ERROR_NOT_VERIFIED},
      {"a record cut short", &genuine.file, genuine.recordHex.substr(2), WEXO_ERROR_NOT_VERIFIED},
      {"a digit that is none", &genuine.file, badDigit, WEXO_ERROR_NOT_VERIFIED},
      {"upper-case digits", &genuine.file, upper, WEXO_ERROR_NOT_VERIFIED},
      {"a record without the index's digest", &genuine.file, noIndex, WEXO_ERROR_NOT_VERIFIED},
  };
  // The line the loader hands on for the genuine installer; the decoy has the same layout.
  const std::string path = dir.Write("Setup.exe", genuine.file);
  const std::string line = LoaderHandOffLine(path, "");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    dir.Write("Setup.exe", *c.file);
    std::optional<RecordInEnvironment> environment;
    if (c.record) environment.emplace(*c.record);
    EXPECT_EQ(OpenByHandOff(line), c.expected);
  }
}

}  // namespace
}  // namespace wexo::test
