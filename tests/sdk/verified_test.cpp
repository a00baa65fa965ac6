// The setup program's reader against the digest record its loader handed on: the genuine file is
// opened, a decoy at the installer's path (a folder renamed under the loader) is refused, a
// damaged one is refused naming what is damaged, and a program started without the record reads
// as before.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>

#include "loader/payload_digests.h"
#include "sdk_fixture.h"
#include "support/folder_fixture.h"
#include "support/installer_fixture.h"
#include "wexo_layout.h"
#include "wexo_setup.h"
#include "wexo_walk.h"

namespace wexo::test {
namespace {

struct Packed {
  InstallerFixture fixture;
  Bytes file;
  pack::InstallerLayout layout;
  std::string recordHex;
  explicit Packed(std::uint32_t seed) {
    fixture.parts.Stub = DigestStub();
    fixture.parts.InstallationData = PatternBytes(100000, seed);
    file = fixture.Build(&layout);
    const std::string record = DigestRecordOf(file);
    recordHex = LowerHex(std::span(reinterpret_cast<const std::uint8_t*>(record.data()), record.size()));
  }
};

// The environment variable for the length of one test.
class RecordInEnvironment {
 public:
  explicit RecordInEnvironment(const std::string& value) {
    ::setenv(WEXO_DIGEST_ENVIRONMENT, value.c_str(), 1);
  }
  ~RecordInEnvironment() { ::unsetenv(WEXO_DIGEST_ENVIRONMENT); }
};

struct Opened {
  wexo_error error;
  std::string detail;
};

Opened OpenByHandOff(const std::string& line) {
  wexo_hand_off h;
  if (wexo_parse_hand_off(line.c_str(), &h) != WEXO_OK) return {WEXO_ERROR_COMMAND_LINE, ""};
  wexo_installer* w = nullptr;
  char detail[512] = "stale";
  const wexo_error e = wexo_open_ex(&h, &w, detail, sizeof detail);
  wexo_close(w);
  wexo_free_hand_off(&h);
  return {e, detail};
}

std::string HexOf(const std::string& record) {
  return LowerHex(std::span(reinterpret_cast<const std::uint8_t*>(record.data()), record.size()));
}

// The detail names the part that differs and says what that means: a part the loader compared
// before it started the program means another file; the installation data, which it never reads,
// means the loader's own file is damaged, and in a folder the damaged file is named.
TEST(SdkVerified, TheGenuineFileOpensAndAnyOtherAtItsPathIsRefusedNamingThePart) {
  TempDir dir;
  const Packed genuine(1);
  // The decoy: the same layout (same sizes, so the same offsets), other installation data.
  const Packed decoy(2);
  ASSERT_EQ(decoy.layout.Index.DiskDataOffset, genuine.layout.Index.DiskDataOffset);
  ASSERT_EQ(decoy.layout.IndexOffset, genuine.layout.IndexOffset);
  const auto at = [](std::int32_t offset) { return static_cast<std::size_t>(offset); };
  Bytes oneByte = genuine.file;
  oneByte[at(genuine.layout.Index.DiskDataOffset) + 99999] ^= 1;
  Bytes messagesByte = genuine.file;
  messagesByte[at(genuine.layout.Index.MessagesOffset) + 20] ^= 1;
  Bytes setupDataByte = genuine.file;
  setupDataByte[at(genuine.layout.Index.SetupDataOffset) + WEXO_SIGNATURE_SIZE + 20] ^= 1;
  // ExeAdler32 is the loader's alone: the reader's own checks pass it, the index's digest does not.
  Bytes indexField = genuine.file;
  indexField[at(genuine.layout.IndexOffset) + WEXO_INDEX_EXE_ADLER32] ^= 1;
  std::string badDigit = genuine.recordHex;
  badDigit[10] = 'G';
  std::string upper = genuine.recordHex;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string noIndex = DigestRecordOf(genuine.file);
  noIndex[WEXO_DIGEST_PRESENT] = static_cast<char>(noIndex[WEXO_DIGEST_PRESENT] & ~1);
  // One field of the record's own layout wrong: the rule the loader decodes its resource by.
  const auto edited = [&genuine](std::size_t field, char value) {
    std::string record = DigestRecordOf(genuine.file);
    record[field] = value;
    return HexOf(record);
  };

  const std::string another =
      "is not the one the loader checked (another SHA-256): the file at the installer's "
      "path is another one";
  const std::string damaged =
      "the installation data at offset " + std::to_string(genuine.layout.Index.DiskDataOffset) +
      " is damaged: it does not have the SHA-256 of the loader's digest record, though the "
      "index, the messages block and the setup data have theirs";
  const std::string malformed =
      "the digest record in WEXO_DIGEST_RECORD is not 196 bytes of a record as lowercase "
      "hexadecimal digits";
  const struct {
    const char* name;
    const Bytes* file;
    std::optional<std::string> record;  // none: no variable at all
    wexo_error expected;
    std::string detail;  // the whole line
  } kCases[] = {
      {"the genuine file", &genuine.file, genuine.recordHex, WEXO_OK, ""},
      {"no record handed on", &decoy.file, std::nullopt, WEXO_OK, ""},
      // Other installation data behind the loader's own headers reads as damage: either way the
      // bytes are not the ones packed.
      {"a decoy with other installation data", &decoy.file, genuine.recordHex, WEXO_ERROR_DATA, damaged},
      {"one byte of installation data changed", &oneByte, genuine.recordHex, WEXO_ERROR_DATA, damaged},
      {"one byte of the messages block changed", &messagesByte, genuine.recordHex, WEXO_ERROR_NOT_VERIFIED,
       "the messages block at offset " + std::to_string(genuine.layout.Index.MessagesOffset) + " " + another},
      {"one byte of the setup data changed", &setupDataByte, genuine.recordHex, WEXO_ERROR_NOT_VERIFIED,
       "the setup data at offset " + std::to_string(genuine.layout.Index.SetupDataOffset) + " " + another},
      {"an index field only the loader uses changed", &indexField, genuine.recordHex, WEXO_ERROR_NOT_VERIFIED,
       "the index at offset " + std::to_string(genuine.layout.IndexOffset) + " " + another},
      {"an empty record", &genuine.file, std::string(), WEXO_ERROR_NOT_VERIFIED, malformed},
      {"a record cut short", &genuine.file, genuine.recordHex.substr(2), WEXO_ERROR_NOT_VERIFIED, malformed},
      {"a digit that is none", &genuine.file, badDigit, WEXO_ERROR_NOT_VERIFIED, malformed},
      {"upper-case digits", &genuine.file, upper, WEXO_ERROR_NOT_VERIFIED, malformed},
      {"another signature", &genuine.file, edited(WEXO_DIGEST_SIGNATURE + 7, '3'), WEXO_ERROR_NOT_VERIFIED,
       malformed},
      {"version 2", &genuine.file, edited(WEXO_DIGEST_VERSION, 2), WEXO_ERROR_NOT_VERIFIED, malformed},
      {"four parts", &genuine.file, edited(WEXO_DIGEST_COUNT, 4), WEXO_ERROR_NOT_VERIFIED, malformed},
      {"a part this layout lacks", &genuine.file, edited(WEXO_DIGEST_PRESENT, 0x3F), WEXO_ERROR_NOT_VERIFIED,
       malformed},
      {"all zero, as a stub reserves it", &genuine.file, std::string(2 * WEXO_DIGEST_RECORD_SIZE, '0'),
       WEXO_ERROR_NOT_VERIFIED, malformed},
      {"a record without the index's digest", &genuine.file, HexOf(noIndex), WEXO_ERROR_NOT_VERIFIED,
       "the digest record in WEXO_DIGEST_RECORD holds no digest of the index"},
  };
  // The line the loader hands on for the genuine installer; the decoy has the same layout.
  const std::string path = dir.Write("Setup.exe", genuine.file);
  const std::string line = LoaderHandOffLine(path, "");
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    dir.Write("Setup.exe", *c.file);
    std::optional<RecordInEnvironment> environment;
    if (c.record) environment.emplace(*c.record);
    const Opened o = OpenByHandOff(line);
    EXPECT_EQ(o.error, c.expected);
    EXPECT_EQ(o.detail, c.detail);
  }
}

// A folder whose installation data is damaged, opened as the loader starts it: the error and the
// line are those of the first damaged file, as reading the folder without the record gives them.
TEST(SdkVerified, DamagedInstallationDataOfAFolderNamesTheFirstDamagedFile) {
  TempDir dir;
  const std::filesystem::path folder = dir.Path() / "app";
  // Bytes that do not compress, so the run is one stored piece and a byte of it is one file's.
  for (int i = 0; i < 4; ++i)
    PutFile(folder / ("f" + std::to_string(i)), RandomBytes(3000, static_cast<unsigned>(i)));
  PutFile(folder / "large.bin", PatternBytes(WEXO_PIECE_SIZE + 100, 3));
  const PackedFolder packed =
      PackFolder(folder, SampleProduct(), {}, 0, DigestStub(), pack::Compression::kDeflate);
  const std::string recordHex = HexOf(DigestRecordOf(packed.Installer));
  const std::size_t data = static_cast<std::size_t>(packed.Layout.Index.DiskDataOffset);
  std::size_t large = 0;
  while (packed.Entries[large].Path != "large.bin") ++large;
  const std::size_t sharedRun = data + packed.Entries[0].DataOffset + WEXO_PIECE_HEADER_SIZE;
  const struct {
    const char* name;
    std::vector<std::size_t> flips;  // offsets in the installer
    wexo_error expected;
    std::string detail;
  } kCases[] = {
      {"a byte of f2",
       {sharedRun + 2 * 3000 + 17},
       WEXO_ERROR_DIGEST,
       "the installation data is damaged: f2: its content does not have the SHA-256 the manifest keeps"},
      // f3 lies behind f1 in the manifest and in its run: the first of the two is named.
      {"a byte of f3 and one of f1",
       {sharedRun + 3 * 3000, sharedRun + 3000 + 5},
       WEXO_ERROR_DIGEST,
       "the installation data is damaged: f1: its content does not have the SHA-256 the manifest keeps"},
      {"the large file's piece header",
       {data + packed.Entries[large].DataOffset + 3},
       WEXO_ERROR_DATA,
       "the installation data is damaged: large.bin: piece 0 at offset " +
           std::to_string(data + packed.Entries[large].DataOffset) + " (PackedSize "},
  };
  const std::string path = dir.Write("Setup.exe", packed.Installer);
  const std::string line = LoaderHandOffLine(path, "");
  const RecordInEnvironment environment(recordHex);
  EXPECT_EQ(OpenByHandOff(line).error, WEXO_OK);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes file = packed.Installer;
    for (const std::size_t at : c.flips) file[at] ^= 0x40;
    dir.Write("Setup.exe", file);
    const Opened o = OpenByHandOff(line);
    EXPECT_EQ(o.error, c.expected);
    EXPECT_EQ(o.detail.substr(0, c.detail.size()), c.detail) << o.detail;
  }
}

// A program that checks every file itself opens without the installation data's digest: the parts
// the loader compared are still held to the record, damage in the data is named when the file is
// read, and the bytes as stored are not handed out unchecked.
TEST(SdkVerified, OpenedForTheFilesCheckedTheDataIsJudgedByItsFilesAlone) {
  TempDir dir;
  const std::filesystem::path folder = dir.Path() / "app";
  for (int i = 0; i < 3; ++i)
    PutFile(folder / ("f" + std::to_string(i)), RandomBytes(3000, static_cast<unsigned>(i)));
  const PackedFolder packed = PackFolder(folder, SampleProduct(), {}, 0, DigestStub());
  const std::string recordHex = HexOf(DigestRecordOf(packed.Installer));
  const std::size_t data = static_cast<std::size_t>(packed.Layout.Index.DiskDataOffset);
  const std::string path = dir.Write("Setup.exe", packed.Installer);
  const std::string line = LoaderHandOffLine(path, "");
  const RecordInEnvironment environment(recordHex);
  const struct {
    const char* name;
    std::size_t flip;  // 0: none
    wexo_error open, verify;
    std::string detail;  // of the open, or of the verify
  } kCases[] = {
      {"sound", 0, WEXO_OK, WEXO_OK, ""},
      // The run of three random files is stored: its last byte is f2's.
      {"a byte of the data", data + packed.Entries.back().DataOffset + packed.Entries.back().DataSize - 1,
       WEXO_OK, WEXO_ERROR_DIGEST, "f2: its content does not have the SHA-256 the manifest keeps"},
      {"a byte of the setup data",
       static_cast<std::size_t>(packed.Layout.Index.SetupDataOffset) + WEXO_SIGNATURE_SIZE + 20,
       WEXO_ERROR_NOT_VERIFIED, WEXO_OK, "the setup data at offset"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes file = packed.Installer;
    if (c.flip != 0) file[c.flip] ^= 1;
    dir.Write("Setup.exe", file);
    wexo_hand_off h;
    ASSERT_EQ(wexo_parse_hand_off(line.c_str(), &h), WEXO_OK);
    wexo_installer* w = nullptr;
    char detail[512] = "stale";
    ASSERT_EQ(wexo_open_flags(&h, WEXO_OPEN_FILES_CHECKED, &w, detail, sizeof detail), c.open) << detail;
    if (c.open != WEXO_OK) {
      EXPECT_EQ(std::string(detail).substr(0, c.detail.size()), c.detail) << detail;
    } else {
      std::uint8_t byte = 0;
      std::size_t got = 1;
      EXPECT_EQ(wexo_read_installation_data(w, &byte, 1, &got), WEXO_ERROR_USAGE);
      EXPECT_EQ(got, 0u);
      wexo_files* f = nullptr;
      ASSERT_EQ(wexo_open_files(w, &f), WEXO_OK) << wexo_error_detail(w);
      std::size_t bad = 0;
      EXPECT_EQ(wexo_files_verify(f, nullptr, &bad, detail, sizeof detail), c.verify);
      EXPECT_EQ(std::string(detail).substr(0, c.detail.size()), c.detail) << detail;
      wexo_files_close(f);
    }
    wexo_close(w);
    // Without the flag the same damage stops the open, and a flag it does not know is refused.
    if (c.verify != WEXO_OK) {
      EXPECT_EQ(wexo_open_ex(&h, &w, detail, sizeof detail), c.verify);
    }
    EXPECT_EQ(wexo_open_flags(&h, 2, &w, detail, sizeof detail), WEXO_ERROR_USAGE);
    EXPECT_EQ(w, nullptr);
    wexo_free_hand_off(&h);
  }
}

}  // namespace
}  // namespace wexo::test
