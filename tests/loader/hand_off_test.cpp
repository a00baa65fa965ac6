// Tests of the hand-off, run end to end: the start prompt, the extraction and its checks, the
// failures after the payload was found, and the parameters the setup program receives.
#include "loader/hand_off.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "messages/message_table.h"
#include "messages/messages_file.h"
#include "pack/block_writer.h"
#include "pack/counted_record_writer.h"
#include "storage/stream_inflater.h"
#include "support/installer_fixture.h"

namespace wexo {
namespace {

using pack::InstallerLayout;
using test::Bytes;
using test::Outcome;

class HandOffTest : public test::LoaderTest {};

const std::string kPayloadDamaged = std::string(test::text::kFilesDamaged) + ".";
const char* const kCaption = test::text::kErrorCaption;

TEST_F(HandOffTest, RoadOfARun) {
  const test::InstallerFixture fixture;
  InstallerLayout layout;
  auto& os = Prepare(fixture.Build(&layout));
  os.inputRoundsBeforeEnd = 3;
  os.exitCode = 3010;  // the setup program's own code comes back as the loader's
  std::vector<std::string> opened;
  os.onOpen = [&opened](const std::string& path) { opened.push_back(path); };
  // While the setup program runs, the loader still holds the extracted program and its own file,
  // so nobody can rename the installer and put a decoy at the path the setup program reads.
  std::int64_t openWhileRunning = -1;
  os.onStart = [&openWhileRunning](const host::LaunchRecord&) { openWhileRunning = host::OpenByteFiles(); };
  Run();

  ExpectOutcome({.prompt = true, .tempFile = true, .launch = true, .exitCode = 3010});
  EXPECT_EQ(os.boxes[0].codePage, kSystemCodePage);  // a messages file without a code page note
  EXPECT_EQ(os.boxes[0].text, "This will install Wexo Test Application. Do you wish to continue?");
  const std::string& temp = os.tempFiles.at(0);
  EXPECT_EQ(std::filesystem::path(temp).parent_path(), os.tempDir);
  EXPECT_EQ(std::filesystem::path(temp).filename().string().substr(0, 3), "QZV");
  const auto& launch = os.launches.at(0);
  EXPECT_EQ(launch.program, temp);
  EXPECT_EQ(launch.programBytes,
            std::string(fixture.parts.SetupProgram.begin(), fixture.parts.SetupProgram.end()));
  // The own file is opened once and the messages are read through it; the extracted program is
  // never opened again by its name.
  EXPECT_EQ(opened, std::vector<std::string>{os.ownPath});
  EXPECT_EQ(launch.workingDirectory, os.tempDir.string());
  EXPECT_EQ(openWhileRunning, 2);  // and ExpectOutcome: none once the run is over
  EXPECT_EQ(launch.commandLine, "\"" + temp + "\" /KT2 " + os.ownPath + " " +
                                    std::to_string(layout.Index.MessagesOffset) + " " +
                                    std::to_string(layout.Index.SetupDataOffset) + " " +
                                    std::to_string(layout.Index.DiskDataOffset) + " ");
  EXPECT_EQ(os.drains, 3);
  EXPECT_EQ(os.waitsAfterEnd, 1);
  // The table stays loaded until the program ends.
  EXPECT_STREQ(MessageText(MsgIdPromptCaption), test::text::kPromptCaption);
}

TEST_F(HandOffTest, StartPrompt) {
  test::InstallerFixture fixture;
  const Bytes asking = fixture.Build();
  fixture.parts.Summary.SetSkipPrompt(true);
  const Bytes skipping = fixture.Build();
  const Outcome asked{.prompt = true, .tempFile = true, .launch = true};
  const Outcome declined{.prompt = true};
  const Outcome notAsked{.tempFile = true, .launch = true};
  const struct {
    const char* name;
    const Bytes& file;
    const char* tail;
    std::deque<int> answers;
    Outcome outcome;
  } kCases[] = {
      {"Yes", asking, "", {kIdYes}, asked},
      {"No", asking, "", {kIdNo}, declined},
      {"/SP-", asking, "/SP-", {}, notAsked},
      {"/sp- in lower case", asking, "/sp-", {}, notAsked},
      {"/sP- in mixed case, among others", asking, "/LOG \"/sP-\" x", {}, notAsked},
      {"/SP", asking, "/SP", {kIdNo}, declined},
      {"-SP-", asking, "-SP-", {kIdNo}, declined},
      {"/SP-x", asking, "/SP-x", {kIdNo}, declined},
      {"skip flag", skipping, "", {kIdNo}, notAsked},
      {"skip flag and /SP-", skipping, "/SP-", {kIdNo}, notAsked},
      {"the unattended switch /NB-", asking, "/nb-", {kIdNo}, notAsked},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto& os = Prepare(c.file);
    os.commandTail = c.tail;
    os.answers = c.answers;
    Run();
    ExpectOutcome(c.outcome);
  }
}

// A summary record stored with fewer fixed bytes than the flag's byte leaves the flag clear.
TEST_F(HandOffTest, ShortSummaryRecordLeavesTheFlagClear) {
  const test::InstallerFixture fixture;
  Bytes plain;
  pack::AppendCountedRecord(plain, fixture.parts.Summary.Texts, Bytes(kSkipPromptByte, 0xFF));
  Bytes file = fixture.Build();
  test::ReplaceSetupDataBlock(file, pack::WriteChunkedBlock(plain, pack::BlockKind::kDeflated));
  for (const char* tail : {"", "/SP-"}) {
    SCOPED_TRACE(tail);
    Prepare(file).commandTail = tail;
    Run();
    ExpectOutcome({.prompt = *tail == '\0', .tempFile = true, .launch = true});
  }
}

TEST_F(HandOffTest, Failures) {
  const test::InstallerFixture fixture;
  InstallerLayout layout;
  const Bytes installer = fixture.Build(&layout);
  const auto& x = layout.Index;
  const auto at = [](std::int32_t offset) { return static_cast<std::size_t>(offset); };
  const auto summaryBlock = [](const Bytes& plain) {
    return pack::WriteChunkedBlock(plain, pack::BlockKind::kStored);
  };
  Bytes summary;
  pack::AppendCountedRecord(summary, fixture.parts.Summary.Texts, fixture.parts.Summary.Fixed);
  const Bytes summaryStream = pack::DeflateStream(summary);
  const Bytes halfStream(summaryStream.begin(), summaryStream.begin() + summaryStream.size() / 2);

  const Outcome beforePrompt{.error = kPayloadDamaged, .caption = kCaption};
  const Outcome afterPrompt{.prompt = true, .error = kPayloadDamaged, .caption = kCaption, .tempFile = true};
  const struct {
    const char* name;
    std::function<void(Bytes&)> edit;
    std::function<void(host::OsDouble&)> script;
    Outcome outcome;
  } kCases[] = {
      {"messages block",
       [&](Bytes& f) { f[at(x.MessagesOffset)] ^= 0x01; },
       nullptr,
       {.error = kBuiltInDamagedText}},
      {"setup data signature", [&](Bytes& f) { f[at(x.SetupDataOffset) + 11] ^= 0x01; }, nullptr,
       beforePrompt},
      {"setup data past the end",
       [](Bytes& f) {
         test::EditIndex(
             f, [&f](PayloadIndex& i) { i.SetupDataOffset = static_cast<std::int32_t>(f.size()) - 5; });
       },
       nullptr,
       {.error = "Read beyond end of file.", .caption = kCaption}},
      // The messages are loaded before the setup data is read, so its faults speak their texts.
      {"summary block header", [&](Bytes& f) { f[at(x.SetupDataOffset) + 12] ^= 0x01; }, nullptr,
       beforePrompt},
      {"summary block chunk", [&](Bytes& f) { f[at(x.SetupDataOffset) + 12 + 12 + 4 + 1] ^= 0x01; }, nullptr,
       beforePrompt},
      {"summary record longer than its block",
       [&](Bytes& f) {
         test::ReplaceSetupDataBlock(f, summaryBlock({0xE8, 0x03, 0, 0, 1, 2, 3}));
       },
       nullptr, beforePrompt},
      {"summary text longer than its record",
       [&](Bytes& f) {
         test::ReplaceSetupDataBlock(f, summaryBlock({8, 0, 0, 0, 100, 0, 0, 0, 'a', 'b', 'c', 'd'}));
       },
       nullptr, beforePrompt},
      {"summary stream cut short",
       [&](Bytes& f) {
         test::ReplaceSetupDataBlock(
             f, pack::WriteChunkedData(halfStream, static_cast<std::uint32_t>(halfStream.size()),
                                       static_cast<std::uint32_t>(summary.size())));
       },
       nullptr,
       {.error = "zlib: Internal error. Code -5.", .caption = kCaption}},
      {"setup program stream header", [&](Bytes& f) { f[at(x.ExeOffset)] ^= 0xFF; }, nullptr, afterPrompt},
      {"setup program checksum trailer",
       [&](Bytes& f) { f[at(x.ExeOffset + x.ExeCompressedSize) - 1] ^= 0x01; }, nullptr, afterPrompt},
      {"setup program stream cut short",
       [](Bytes& f) { test::EditIndex(f, [](PayloadIndex& i) { i.ExeCompressedSize -= 1; }); },
       nullptr,
       {.prompt = true, .error = "zlib: Internal error. Code -5.", .caption = kCaption, .tempFile = true}},
      {"setup program larger than ExeSize",
       [](Bytes& f) { test::EditIndex(f, [](PayloadIndex& i) { i.ExeSize -= 1; }); }, nullptr, afterPrompt},
      {"ExeAdler32 off by one bit",
       [](Bytes& f) { test::EditIndex(f, [](PayloadIndex& i) { i.ExeAdler32 ^= 1; }); }, nullptr,
       afterPrompt},
      {"temporary file",
       nullptr,
       [](host::OsDouble& os) { os.failTempFile = true; },
       {.prompt = true, .error = std::string(test::text::kTempFileFailed) + ".", .caption = kCaption}},
      {"start",
       nullptr,
       [](host::OsDouble& os) { os.failStart = true; },
       {.prompt = true,
        .error = std::string(test::text::kLaunchFailed) + ".",
        .caption = kCaption,
        .tempFile = true,
        .launch = true}},
      {"a command line past the platform's limit",
       nullptr,
       [](host::OsDouble& os) { os.commandTail = std::string(kMaxCommandLineUnits, 'x'); },
       {.prompt = true,
        .error = std::string(test::text::kLaunchFailed) + ".",
        .caption = kCaption,
        .tempFile = true}},
      {"the extracted program changed between its writing and its start",
       nullptr,
       [](host::OsDouble& os) {
         os.onHoldForReading = [&os] { std::ofstream(os.tempFiles.at(0), std::ios::app) << 'x'; };
       },
       {.prompt = true,
        .error = std::string(test::text::kLaunchFailed) + ".",
        .caption = kCaption,
        .tempFile = true}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes file = installer;
    if (c.edit) c.edit(file);
    auto& os = Prepare(file);
    if (c.script) c.script(os);
    Run();
    ExpectOutcome(c.outcome);
  }
}

// A file that got into the private directory before the start (a DLL where the setup program's
// imports are looked for first) stops the start; it is not the run's to delete, so it stays.
TEST_F(HandOffTest, FilePlantedBesideTheProgramStopsTheStart) {
  auto& os = Prepare(test::InstallerFixture().Build());
  const std::string planted = (os.tempDir / "version.dll").string();
  os.onHoldForReading = [&planted] { std::ofstream(planted) << "planted"; };
  EXPECT_EQ(RunLoader(), kExitFailed);
  EXPECT_TRUE(os.launches.empty());
  ASSERT_EQ(os.boxes.size(), 2u);
  EXPECT_EQ(os.boxes[1].text, std::string(test::text::kLaunchFailed) + ".");
  EXPECT_FALSE(std::filesystem::exists(os.tempFiles.at(0)));
  EXPECT_TRUE(std::filesystem::exists(planted));
  std::filesystem::remove(planted);
}

TEST_F(HandOffTest, ExtractionAccepts) {
  const Outcome runs{.prompt = true, .tempFile = true, .launch = true};
  const struct {
    const char* name;
    std::function<void(pack::InstallerParts&)> parts;
    std::function<void(PayloadIndex&)> index;
    std::function<void(Bytes&)> edit;
  } kCases[] = {
      // ExeSize and ExeCompressedSize are bounds of the extraction, not lengths.
      {"a stream shorter than ExeSize with a matching checksum", nullptr,
       [](PayloadIndex& i) { i.ExeSize += 1000; }, nullptr},
      {"a stream that ends before ExeCompressedSize", nullptr,
       [](PayloadIndex& i) { i.ExeCompressedSize += 100; }, nullptr},
      {"a sound summary block with a gap behind it", nullptr, nullptr,
       [](Bytes& f) {
         const test::InstallerFixture fixture;
         Bytes plain;
         pack::AppendCountedRecord(plain, fixture.parts.Summary.Texts, fixture.parts.Summary.Fixed);
         Bytes block = pack::WriteChunkedBlock(plain, pack::BlockKind::kStored);
         block.resize(block.size() + 100, 0xEE);
         test::ReplaceSetupDataBlock(f, block);
       }},
      {"stored blocks",
       [](pack::InstallerParts& p) { p.MessagesBlock = p.SetupDataBlock = pack::BlockKind::kStored; },
       nullptr, nullptr},
      {"no installation data, further setup data",
       [](pack::InstallerParts& p) {
         p.InstallationData.clear();
         p.SetupDataTail = test::PatternBytes(9000, 3);
       },
       nullptr, nullptr},
      {"an empty setup program", [](pack::InstallerParts& p) { p.SetupProgram.clear(); }, nullptr, nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    test::InstallerFixture fixture;
    if (c.parts) c.parts(fixture.parts);
    Bytes file = fixture.Build();
    if (c.index) test::EditIndex(file, c.index);
    if (c.edit) c.edit(file);
    auto& os = Prepare(file);
    Run();
    ExpectOutcome(runs);
    if (!os.launches.empty()) {
      EXPECT_EQ(os.launches[0].programBytes,
                std::string(fixture.parts.SetupProgram.begin(), fixture.parts.SetupProgram.end()));
    }
  }
}

TEST_F(HandOffTest, ParametersOfTheSetupProgram) {
  InstallerLayout layout;
  const Bytes installer = test::InstallerFixture().Build(&layout);
  const std::string offsets =
      std::to_string(layout.Index.MessagesOffset) + " " + std::to_string(layout.Index.SetupDataOffset) + " ";
  const std::string disk = std::to_string(layout.Index.DiskDataOffset);
  // Far past the 255 characters the parameters once were cut to, and a path longer than MAX_PATH.
  const std::string longTail = std::string(990, 't') + " /EXIT=3";
  const std::string longName = std::string(150, 'd') + "/" + std::string(146, 's') + ".exe";
  const struct {
    const char* name;
    std::string fileName;
    std::string tail;
    std::optional<std::int32_t> diskDataOffset;
    bool quoted;               // the own path is shown in quotation marks
    std::string afterOffsets;  // what follows the two offsets of the messages and the setup data
  } kCases[] = {
      {"no tail", "setup.exe", "", std::nullopt, false, disk + " "},
      {"a tail, its leading blanks dropped", "setup.exe", " \t /SP- /LOG=\"a b\" ", std::nullopt, false,
       disk + " /SP- /LOG=\"a b\" "},
      {"installation data of no bytes", "setup.exe", "", layout.Index.ExeOffset, false,
       std::to_string(layout.Index.ExeOffset) + " "},
      // The loader never reads the installation data: its offset is handed on as it stands.
      {"negative installation data offset", "setup.exe", "", -1, false, "-1 "},
      {"most negative installation data offset", "setup.exe", "x", INT32_MIN, false, "-2147483648 x"},
      {"own path with a blank", "my setup.exe", "", std::nullopt, true, disk + " "},
      {"own path with a tab", "my\tsetup.exe", "", std::nullopt, true, disk + " "},
      {"long tail", "setup.exe", longTail, std::nullopt, false, disk + " " + longTail},
      {"long own path", longName, "/SP-", std::nullopt, false, disk + " /SP-"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes file = installer;
    if (c.diskDataOffset)
      test::EditIndex(file, [&c](PayloadIndex& i) { i.DiskDataOffset = *c.diskDataOffset; });
    auto& os = Prepare(file, c.fileName);
    os.commandTail = c.tail;
    os.answers = {kIdYes};
    Run();
    ASSERT_EQ(os.launches.size(), 1u);
    const std::string ownPath = c.quoted ? "\"" + os.ownPath + "\"" : os.ownPath;
    const std::string params = "/KT2 " + ownPath + " " + offsets + c.afterOffsets;
    EXPECT_EQ(os.launches[0].commandLine, "\"" + os.tempFiles.at(0) + "\" " + params);
  }
}

}  // namespace
}  // namespace wexo

// --- The digest record in the running image --------------------------------------------------------

namespace wexo {
namespace {

// An installer on a stub that reserves the record, with the double's image carrying the record
// the writer filled in, as Windows maps it from the file it starts.
struct DigestInstaller {
  test::InstallerFixture fixture;
  Bytes file;
  InstallerLayout layout;
  std::string record;
  explicit DigestInstaller(std::size_t programSize = 70000, std::uint32_t seed = 1) {
    fixture.parts.Stub = test::DigestStub();
    fixture.parts.SetupProgram = test::PatternBytes(programSize, seed);
    file = fixture.Build(&layout);
    record = test::DigestRecordOf(file);
  }
};

std::uint32_t Adler32Of(const std::string& bytes) {
  std::uint32_t adler = 1;
  for (std::size_t at = 0; at < bytes.size(); at += 32768) {
    const auto n = static_cast<std::uint16_t>(std::min<std::size_t>(32768, bytes.size() - at));
    adler = Adler32Update(adler, reinterpret_cast<const std::uint8_t*>(bytes.data() + at), n);
  }
  return adler;
}

TEST_F(HandOffTest, ARecordThatMatchesStartsTheProgramAndIsHandedOnInTheEnvironment) {
  const DigestInstaller genuine;
  ASSERT_EQ(genuine.record.size(), kDigestRecordSize);
  DigestRecord decoded;
  ASSERT_EQ(DecodeDigestRecord(std::span(reinterpret_cast<const std::uint8_t*>(genuine.record.data()),
                                         genuine.record.size()),
                               decoded),
            DigestRecordState::kFilled);
  // Every part the loader reads, and the installation data for the setup program's reader.
  EXPECT_EQ(decoded.Present, 0x1Fu);
  auto& os = Prepare(genuine.file);
  os.digestRecord = genuine.record;
  Run();
  ExpectOutcome({.prompt = true, .tempFile = true, .launch = true});
  const auto& launch = os.launches.at(0);
  EXPECT_EQ(launch.programBytes, std::string(genuine.fixture.parts.SetupProgram.begin(),
                                             genuine.fixture.parts.SetupProgram.end()));
  using Env = std::vector<std::pair<std::string, std::string>>;
  const auto bytes =
      std::span(reinterpret_cast<const std::uint8_t*>(genuine.record.data()), kDigestRecordSize);
  EXPECT_EQ(os.environment, (Env{{WEXO_DIGEST_ENVIRONMENT, LowerHex(bytes)}}));
}

// Each digest the loader checks, made to differ in the image's record (the file stays sound), is
// refused where the loader meets that part; so is a record that is reserved, damaged or short of
// a part the loader reads. None of them starts anything.
TEST_F(HandOffTest, EachDigestThatDiffersIsRefusedBeforeThePartIsUsed) {
  const DigestInstaller genuine;
  const auto digestByte = [](DigestPart part) {
    return WEXO_DIGEST_VALUES + kSha256Size * static_cast<std::size_t>(part) + 5;
  };
  const Outcome early{.error = kBuiltInDamagedText};
  const Outcome afterMessages{.error = kPayloadDamaged, .caption = kCaption};
  const Outcome notStarted{.prompt = true,
                           .error = std::string(test::text::kLaunchFailed) + ".",
                           .caption = kCaption,
                           .tempFile = true};
  const struct {
    const char* name;
    std::function<void(std::string&)> edit;
    Outcome outcome;
  } kCases[] = {
      {"index", [&](std::string& r) { r[digestByte(DigestPart::kIndex)] ^= 1; }, early},
      {"messages block", [&](std::string& r) { r[digestByte(DigestPart::kMessages)] ^= 1; }, early},
      {"setup data", [&](std::string& r) { r[digestByte(DigestPart::kSetupData)] ^= 1; }, afterMessages},
      {"setup program", [&](std::string& r) { r[digestByte(DigestPart::kSetupProgram)] ^= 1; }, notStarted},
      {"setup program's size", [](std::string& r) { r[WEXO_DIGEST_SIZES + 4 * 3] ^= 1; }, notStarted},
      {"messages block's size", [](std::string& r) { r[WEXO_DIGEST_SIZES + 4 * 1] ^= 1; }, early},
      // All zero is no record at all: the run goes on the format's own checks, and hands on none.
      {"reserved, never filled",
       [](std::string& r) { r.assign(kDigestRecordSize, '\0'); },
       {.prompt = true, .tempFile = true, .launch = true}},
      {"signature", [](std::string& r) { r[0] ^= 1; }, early},
      {"version", [](std::string& r) { r[WEXO_DIGEST_VERSION] = 2; }, early},
      {"cut short", [](std::string& r) { r.pop_back(); }, early},
      {"no digest of the setup program", [](std::string& r) { r[WEXO_DIGEST_PRESENT] &= ~0x08; }, early},
      {"an unknown part", [](std::string& r) { r[WEXO_DIGEST_PRESENT] |= 0x20; }, early},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto& os = Prepare(genuine.file);
    os.digestRecord = genuine.record;
    c.edit(*os.digestRecord);
    Run();
    ExpectOutcome(c.outcome);
    EXPECT_TRUE(os.environment.empty());
  }
}

// The attack: a decoy at the installer's path carries the genuine installer's first bytes (the
// headers, the marker among them) over another installer's payload, its index where the genuine
// one's stands. The header compare passes; the record of the running (genuine) image does not.
TEST_F(HandOffTest, ADecoyWithTheGenuineHeadersSuppliesNothing) {
  const DigestInstaller genuine(70000, 1);
  // The attacker's installer, padded so that its index lands at the genuine index's offset.
  // Its installation data is grown, so the parts still follow each other without a gap, as a file
  // wexo pack writes has them.
  test::InstallerFixture attacker;
  attacker.parts.Stub = test::DigestStub();
  attacker.parts.SetupProgram = test::PatternBytes(70000, 99);
  const std::int32_t genuineIndex = test::MarkerOf(genuine.file).IndexOffset;
  const std::int32_t shortIndex = test::MarkerOf(attacker.Build()).IndexOffset;
  ASSERT_LE(shortIndex, genuineIndex) << "the attacker's payload must fit in front of the genuine index";
  attacker.parts.InstallationData.resize(attacker.parts.InstallationData.size() +
                                         static_cast<std::size_t>(genuineIndex - shortIndex));
  Bytes decoy = attacker.Build();
  const std::size_t headers = host::kImageHeaderSize;
  std::copy(genuine.file.begin(), genuine.file.begin() + headers, decoy.begin());
  ASSERT_EQ(test::MarkerOf(decoy).IndexOffset, genuineIndex);

  auto& os = Prepare(decoy);
  os.ownImage = std::string(genuine.file.begin(), genuine.file.begin() + headers);
  os.digestRecord = genuine.record;
  Run();
  ExpectOutcome({.error = kBuiltInDamagedText});

  // The same decoy with no record in the image (a stub that reserves none) gets as far as the
  // start: what the record closes.
  auto& unguarded = Prepare(decoy);
  unguarded.ownImage = std::string(genuine.file.begin(), genuine.file.begin() + headers);
  Run();
  ASSERT_EQ(unguarded.launches.size(), 1u);
  EXPECT_EQ(unguarded.launches[0].programBytes,
            std::string(attacker.parts.SetupProgram.begin(), attacker.parts.SetupProgram.end()));
}

// A same-size edit of the extracted program that keeps its Adler-32 (+1, -2, +1 on three bytes in a
// row), made in the window between the writing handle's close and the reading handle's open (the
// double holds it open for the test): the program's SHA-256 refuses it, and nothing is started.
TEST_F(HandOffTest, AnAdlerKeepingEditAfterTheTradeOfHandlesIsNeverStarted) {
  const DigestInstaller genuine;
  const std::string original(genuine.fixture.parts.SetupProgram.begin(),
                             genuine.fixture.parts.SetupProgram.end());
  std::string edited = original;
  const std::size_t at = 40000;
  ASSERT_TRUE(edited[at] < 'z' && edited[at + 1] > '\2' && edited[at + 2] < 'z');
  edited[at] += 1;
  edited[at + 1] -= 2;
  edited[at + 2] += 1;
  ASSERT_EQ(Adler32Of(edited), Adler32Of(original)) << "the edit must keep the Adler-32 to mean anything";

  auto& os = Prepare(genuine.file);
  os.digestRecord = genuine.record;
  os.onHoldForReading = [&os, &edited] {
    std::fstream program(os.tempFiles.at(0), std::ios::in | std::ios::out | std::ios::binary);
    program.seekp(static_cast<std::streamoff>(at));
    program.write(edited.data() + at, 3);
  };
  Run();
  ExpectOutcome({.prompt = true,
                 .error = std::string(test::text::kLaunchFailed) + ".",
                 .caption = kCaption,
                 .tempFile = true});
}

}  // namespace
}  // namespace wexo
