// Tests of the loader's entry: the marker and index tests, the error box and its period rule, the
// top-level handler for every kind of error, and the run clean-up when a close fails.
#include "loader/run_loader.h"

#include <gtest/gtest.h>

#include <climits>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "messages/messages_file.h"
#include "messages/messages_file_format.h"
#include "pack/block_writer.h"
#include "support/installer_fixture.h"

namespace wexo {
namespace {

using test::Bytes;
using test::Outcome;

class RunLoaderTest : public test::LoaderTest {};

const std::string kBuiltIn = kBuiltInDamagedText;  // ends in a period, so it is shown as it is
const std::string kPayloadDamaged = std::string(test::text::kFilesDamaged) + ".";
const char* const kCaption = test::text::kErrorCaption;

TEST_F(RunLoaderTest, MarkerAndIndexTests) {
  const Bytes installer = test::InstallerFixture().Build();
  const auto size = static_cast<std::int32_t>(installer.size());
  const Outcome damaged{.error = kBuiltIn};
  const Outcome readBeyond{.error = "Read beyond end of file."};
  const Outcome negativeSeek{.error = "I/O error 131."};
  const Outcome runs{.prompt = true, .tempFile = true, .launch = true};
  const struct {
    const char* name;
    std::function<void(Bytes&)> edit;
    Outcome outcome;
  } kCases[] = {
      {"nothing appended", [](Bytes& f) { f = test::TinyStub(); }, damaged},
      {"tag", [](Bytes& f) { test::EditMarker(f, [](PayloadMarker& m) { m.Tag[3] ^= 0x01; }); }, damaged},
      {"complement bit 0",
       [](Bytes& f) { test::EditMarker(f, [](PayloadMarker& m) { m.IndexOffsetNot ^= 1; }); }, damaged},
      {"complement bit 31",
       [](Bytes& f) { test::EditMarker(f, [](PayloadMarker& m) { m.IndexOffsetNot ^= INT32_MIN; }); },
       damaged},
      {"index ends at the file's end", [](Bytes&) {}, runs},
      {"index one byte past the end", [size](Bytes& f) { test::SetIndexOffset(f, size - 43); }, damaged},
      {"index signature", [size](Bytes& f) { f[static_cast<std::size_t>(size) - 44 + 11] ^= 0x01; }, damaged},
      {"TotalSize one above the size",
       [size](Bytes& f) { test::EditIndex(f, [size](PayloadIndex& x) { x.TotalSize = size + 1; }); },
       damaged},
      {"file longer than TotalSize", [](Bytes& f) { f.resize(f.size() + 100, 0xEE); }, runs},
      // The loader goes by the offsets alone: TotalSize is only a lower bound of the file's size,
      // and the order of the parts and the gaps between them are the setup program's reader's rule.
      {"TotalSize one below the end of the index",
       [size](Bytes& f) { test::EditIndex(f, [size](PayloadIndex& x) { x.TotalSize = size - 1; }); }, runs},
      {"TotalSize 2^31",
       [](Bytes& f) { test::EditIndex(f, [](PayloadIndex& x) { x.TotalSize = INT32_MIN; }); }, runs},
      {"TotalSize 2^32 - 1", [](Bytes& f) { test::EditIndex(f, [](PayloadIndex& x) { x.TotalSize = -1; }); },
       runs},
      {"DiskDataOffset with its top bit set",
       [](Bytes& f) { test::EditIndex(f, [](PayloadIndex& x) { x.DiskDataOffset |= INT32_MIN; }); }, runs},
      {"DiskDataOffset inside the DOS header",
       [](Bytes& f) { test::EditIndex(f, [](PayloadIndex& x) { x.DiskDataOffset = 0x3F; }); }, runs},
      {"DiskDataOffset behind the setup program",
       [](Bytes& f) { test::EditIndex(f, [](PayloadIndex& x) { x.DiskDataOffset = x.ExeOffset + 1; }); },
       runs},
      // Each part then proves itself where the offsets put it, with the texts of the step that reads it.
      {"ExeCompressedSize one short of the stream",
       [](Bytes& f) { test::EditIndex(f, [](PayloadIndex& x) { x.ExeCompressedSize -= 1; }); },
       {.prompt = true, .error = "zlib: Internal error. Code -5.", .caption = kCaption, .tempFile = true}},
      {"MessagesOffset where no block header stands",
       [](Bytes& f) {
         test::EditIndex(f, [](PayloadIndex& x) { x.MessagesOffset = x.ExeOffset = x.SetupDataOffset - 11; });
       },
       damaged},
      {"MessagesOffset negative",
       [](Bytes& f) { test::EditIndex(f, [](PayloadIndex& x) { x.MessagesOffset = -1; }); }, negativeSeek},
      {"SetupDataOffset where no signature stands",
       [size](Bytes& f) {
         test::EditIndex(f, [size](PayloadIndex& x) { x.SetupDataOffset = size - 44 - 23; });
       },
       {.error = kPayloadDamaged, .caption = kCaption}},
      {"IndexOffset 2^31 - 45", [](Bytes& f) { test::SetIndexOffset(f, INT32_MAX - 44); }, damaged},
      {"IndexOffset 2^31 - 44", [](Bytes& f) { test::SetIndexOffset(f, INT32_MAX - 43); }, readBeyond},
      {"IndexOffset 2^31 - 1", [](Bytes& f) { test::SetIndexOffset(f, INT32_MAX); }, readBeyond},
      {"IndexOffset 2^31", [](Bytes& f) { test::SetIndexOffset(f, INT32_MIN); }, negativeSeek},
      {"IndexOffset 2^32 - 44", [](Bytes& f) { test::SetIndexOffset(f, -44); }, negativeSeek},
      {"IndexOffset 2^32 - 1", [](Bytes& f) { test::SetIndexOffset(f, -1); }, negativeSeek},
      {"file of 59 bytes", [](Bytes& f) { f.resize(59); }, readBeyond},
      {"empty file", [](Bytes& f) { f.clear(); }, readBeyond},
      {"negative ExeCompressedSize",
       [](Bytes& f) { test::EditIndex(f, [](PayloadIndex& x) { x.ExeCompressedSize = -1; }); }, damaged},
      {"negative ExeSize", [](Bytes& f) { test::EditIndex(f, [](PayloadIndex& x) { x.ExeSize = -1; }); },
       damaged},
      {"ExeSize 2^31", [](Bytes& f) { test::EditIndex(f, [](PayloadIndex& x) { x.ExeSize = INT32_MIN; }); },
       damaged},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes file = installer;
    c.edit(file);
    Prepare(file);
    Run();
    ExpectOutcome(c.outcome);
  }
}

TEST_F(RunLoaderTest, OwnFileThatCannotBeOpened) {
  auto& os = Prepare(test::TinyStub());
  os.ownPath = Dir().File("missing.exe");
  Run();
  ExpectOutcome({.error = "File not found."});
}

TEST_F(RunLoaderTest, ErrorBoxAppendsPeriodAfterCodesAbove0x2E) {
  const std::string letters(255, 'a');
  const struct {
    const char* name;
    std::string text;
    std::string shown;
  } kCases[] = {
      {"letter", "Abc", "Abc."},
      {"question mark", "Why?", "Why?."},
      {"colon", "Path:", "Path:."},
      {"digit", "Code 5", "Code 5."},
      {"slash, 0x2F", "a/", "a/."},
      {"byte from 0x80 up", "caf\xE9", "caf\xE9."},
      {"period", "Done.", "Done."},
      {"exclamation mark", "Stop!", "Stop!"},
      {"closing parenthesis", "(x)", "(x)"},
      {"comma", "a,", "a,"},
      {"minus", "a-", "a-"},
      {"blank", "a ", "a "},
      {"control character", "a\n", "a\n"},
      {"empty", "", ""},
      {"255 letters", letters, letters + "."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    host::Os().Reset();
    ShowFatalError(ShortText(c.text));
    ExpectOutcome({.error = c.shown});
  }
}

TEST_F(RunLoaderTest, ErrorBoxCaptionIsMessage62OnceTheTableIsLoaded) {
  FreeMessageTable();
  host::Os().Reset();
  ShowFatalError("before");
  ExpectOutcome({.error = "before."});

  const std::string path = Dir().Write(
      "messages.bin",
      pack::WriteChunkedBlock(pack::WriteMessagesFile(test::LoaderMessages()), pack::BlockKind::kDeflated));
  LoadMessageTable(ShortText(path), 0);
  host::Os().Reset();
  ShowFatalError("after");
  ExpectOutcome({.error = "after.", .caption = test::text::kErrorCaption});
}

TEST_F(RunLoaderTest, EveryKindOfErrorEndsInTheOneBox) {
  test::InstallerFixture fixture;
  fixture.parts.Summary.SetSkipPrompt(true);  // the tail is first asked for after the extraction
  const Bytes installer = fixture.Build();
  const std::string longText = std::string(255, 'e') + ".";  // cut to 255, then the period
  const struct {
    const char* name;
    std::function<void()> raise;
    const char* shown;
  } kCases[] = {
      {"out of memory", [] { throw std::bad_alloc(); }, "Out of memory."},
      {"a standard error", [] { throw std::runtime_error("stray error"); }, "stray error."},
      {"something that is no error at all", [] { throw 42; }, "Internal error: Unexpected exception."},
      {"a text past 255 characters", [] { throw std::runtime_error(std::string(300, 'e')); },
       longText.c_str()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Prepare(installer).onCommandTail = c.raise;
    Run();
    ExpectOutcome({.error = c.shown, .caption = test::text::kErrorCaption, .tempFile = true});
  }
}

TEST_F(RunLoaderTest, HeapThatRefusesBeforeTheTableIsLoaded) {
  Prepare(test::InstallerFixture().Build());
  host::RefuseAllocation(1);
  Run();
  ExpectOutcome({.error = "Out of memory."});
}

// A close that fails is reported, and the temporary file goes all the same.
TEST_F(RunLoaderTest, FailedCloseIsReportedAndTheTempFileStillGoes) {
  const test::InstallerFixture fixture;
  const Bytes installer = fixture.Build();
  Bytes badChecksum = installer;
  test::EditIndex(badChecksum, [](PayloadIndex& x) { x.ExeAdler32 ^= 1; });
  const std::string closeFailed = "I/O error " + std::to_string(host::kInjectedFailureCode) + ".";
  const struct {
    const char* name;
    const Bytes& file;
    std::deque<int> answers;
    int fromLast;  // which close fails: 0 the last of the run, 1 the one before it
    Outcome outcome;
  } kCases[] = {
      {"own file in the run clean-up, after a damaged setup program",
       badChecksum,
       {},
       0,
       {.prompt = true, .error = closeFailed, .caption = test::text::kErrorCaption, .tempFile = true}},
      {"own file after the setup program has ended",
       installer,
       {},
       0,
       {.prompt = true,
        .error = closeFailed,
        .caption = test::text::kErrorCaption,
        .tempFile = true,
        .launch = true}},
      {"temporary file after the extraction",
       installer,
       {},
       1,
       {.prompt = true, .error = closeFailed, .caption = test::text::kErrorCaption, .tempFile = true}},
      {"own file after the answer No",
       installer,
       {kIdNo},
       0,
       {.prompt = true, .error = closeFailed, .caption = test::text::kErrorCaption}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Prepare(c.file).answers = c.answers;
    Run();
    const std::int64_t closes = host::CloseCount();

    Prepare(c.file).answers = c.answers;
    host::InjectCloseFault(closes - c.fromLast);
    Run();
    ExpectOutcome(c.outcome);
  }
}

// The headers of the own file must be those of the running image: a file that another one took the
// place of cannot supply the payload. Only the image base, which relocation rewrites, may differ.
TEST_F(RunLoaderTest, OwnFileMustBeTheRunningImage) {
  const Bytes installer = test::InstallerFixture().Build();
  const std::string headers(installer.begin(), installer.begin() + 0x80);
  std::string otherByte = headers;
  otherByte[0x10] ^= 0x01;
  std::string marker = headers;
  marker[kMarkerOffset + 4] ^= 0x01;  // a decoy with the same stub and a payload of its own
  const Outcome runs{.prompt = true, .tempFile = true, .launch = true};
  const Outcome damaged{.error = kBuiltIn};
  const struct {
    const char* name;
    std::string image;
    std::size_t mayDifferOffset;
    Outcome outcome;
  } kCases[] = {
      {"the same headers", headers, 0, runs},
      {"one other byte", otherByte, 0, damaged},
      {"another marker", marker, 0, damaged},
      {"a byte in the range relocation rewrites", otherByte, 0x10, runs},
      {"headers longer than the file", headers + std::string(installer.size(), 'x'), 0, damaged},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto& os = Prepare(installer);
    os.ownImage = c.image;
    os.imageMayDifferOffset = c.mayDifferOffset;
    os.imageMayDifferSize = c.mayDifferOffset == 0 ? 0 : 4;
    Run();
    ExpectOutcome(c.outcome);
  }
}

// With /NB- no run waits on a box: every error ends without one, and its exit status says so.
TEST_F(RunLoaderTest, UnattendedRunsShowNoBox) {
  test::InstallerFixture fixture;
  const Bytes installer = fixture.Build();
  Bytes damagedProgram = installer;
  test::EditIndex(damagedProgram, [](PayloadIndex& x) { x.ExeAdler32 ^= 1; });
  const struct {
    const char* name;
    Bytes file;
    bool failStart;
    bool tempFile;
  } kCases[] = {
      {"no payload", test::TinyStub(), false, false},
      {"a damaged setup program", damagedProgram, false, true},
      {"a start that fails", installer, true, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto& os = Prepare(c.file);
    os.commandTail = "/LOG=x /NB-";
    os.failStart = c.failStart;
    Run();
    ExpectOutcome({.tempFile = c.tempFile, .launch = c.failStart, .exitCode = kExitFailed});
  }
  // A sound installer runs without its prompt and hands the switch on like every other parameter.
  // The switches deployment tools try first mean the same, in any case; one that only looks like
  // them is an ordinary parameter, and the prompt comes.
  const struct {
    const char* tail;
    bool unattended;
  } kSwitches[] = {{"/NB-", true},      {"/nb-", true},   {"/S", true},   {"/s", true},
                   {"/quiet", true},    {"/QUIET", true}, {"/qn", true},  {"/Qn", true},
                   {"/SP", false},      {"-S", false},    {"/S-", false}, {"/quiet-", false},
                   {"\"/S x\"", false}, {"/q", false}};
  for (const auto& c : kSwitches) {
    SCOPED_TRACE(c.tail);
    auto& os = Prepare(installer);
    os.commandTail = std::string("/LOG=x ") + c.tail;
    os.answers = {kIdYes};
    Run();
    ExpectOutcome({.prompt = !c.unattended, .tempFile = true, .launch = true});
    EXPECT_TRUE(os.launches.at(0).commandLine.ends_with(std::string(" /LOG=x ") + c.tail));
  }
  auto& os = Prepare(test::TinyStub());
  os.commandTail = "/quiet";
  Run();
  ExpectOutcome({.exitCode = kExitFailed});
}

// The boxes get their texts with the code page the messages file notes, so a Russian installer
// shows Russian on any system; without the note the system's own code page, as before.
TEST_F(RunLoaderTest, BoxesCarryTheNotedCodePage) {
  for (const std::uint16_t codePage : {std::uint16_t{0}, std::uint16_t{1251}, std::uint16_t{932}}) {
    SCOPED_TRACE(codePage);
    test::InstallerFixture fixture;
    fixture.parts.MessagesFile = pack::WriteMessagesFile(fixture.messages);
    if (codePage != 0) {
      Bytes& file = fixture.parts.MessagesFile;
      file[kCodePageNoteOffset] = 'C';
      file[kCodePageNoteOffset + 1] = 'P';
      StoreU16LE(file.data() + kCodePageNoteOffset + 2, codePage);
    }
    Bytes installer = fixture.Build();
    test::EditIndex(installer, [](PayloadIndex& x) { x.ExeAdler32 ^= 1; });
    Prepare(installer);
    Run();
    ExpectOutcome(
        {.prompt = true, .error = kPayloadDamaged, .caption = test::text::kErrorCaption, .tempFile = true});
    for (const auto& box : host::Os().boxes) EXPECT_EQ(box.codePage, codePage);
  }
}

}  // namespace
}  // namespace wexo

namespace wexo {
namespace {

// A start prompt that could not be shown was never answered: the run fails (1603), it is not
// cancelled (1602), and nothing is extracted. Unattended, no prompt is asked, so none can fail.
TEST_F(RunLoaderTest, PromptThatCannotBeShownIsAFailure) {
  const Bytes installer = test::InstallerFixture().Build();
  const std::string notShown = "The start prompt could not be shown.";
  const struct {
    const char* name;
    const char* tail;
    std::deque<int> answers;
    Outcome outcome;
  } kCases[] = {
      {"no box at all",
       "",
       {0, 0},
       {.prompt = true, .error = notShown, .caption = test::text::kErrorCaption}},
      {"only the error box shows",
       "",
       {0},
       {.prompt = true, .error = notShown, .caption = test::text::kErrorCaption}},
      {"an answer that is neither Yes nor No",
       "",
       {2},
       {.prompt = true, .error = notShown, .caption = test::text::kErrorCaption}},
      {"No is still a cancel", "", {kIdNo}, {.prompt = true}},
      {"unattended: no prompt to fail", "/NB-", {0, 0}, {.tempFile = true, .launch = true}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto& os = Prepare(installer);
    os.commandTail = c.tail;
    os.answers = c.answers;
    Run();
    ExpectOutcome(c.outcome);
  }
}

}  // namespace
}  // namespace wexo

namespace wexo {
namespace {

// The two rules the loader applies over every backend's primitives: nothing is started beside a
// file the run did not make (a name that differs only in case is such a file), and the clean-up
// deletes only the file the run still holds, never what took its name.
TEST_F(RunLoaderTest, StartsAloneAndDeletesOnlyWhatItMade) {
  const Bytes installer = test::InstallerFixture().Build();
  const std::string launchFailed = std::string(test::text::kLaunchFailed) + ".";
  const struct {
    const char* name;
    std::function<std::string(const std::string& temp)> plant;  // returns what must stay
    bool plantAtStart;  // while the program runs, else before the start
    Outcome outcome;
  } kCases[] = {
      {"a DLL beside the program",
       [](const std::string& temp) {
         return std::filesystem::path(temp).replace_filename("version.dll").string();
       },
       false,
       {.prompt = true, .error = launchFailed, .caption = test::text::kErrorCaption, .tempFile = true}},
      {"the program's name in lower case",
       [](const std::string& temp) {
         return std::filesystem::path(temp).replace_filename("qzv1.tmp").string();
       },
       false,
       {.prompt = true, .error = launchFailed, .caption = test::text::kErrorCaption, .tempFile = true}},
      {"a file that took the program's name while it ran",
       [](const std::string& temp) {
         std::filesystem::rename(temp, temp + ".moved");  // what a rename through the handle does
         return temp;
       },
       true,
       {.prompt = true, .tempFile = true, .launch = true}},
      {"a file the setup program left beside itself",
       [](const std::string& temp) {
         return std::filesystem::path(temp).replace_filename("setup.log").string();
       },
       true,
       {.prompt = true, .tempFile = true, .launch = true}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto& os = Prepare(installer);
    std::vector<std::string> kept;
    const auto plant = [&c, &kept](const std::string& temp) {
      kept.push_back(c.plant(temp));
      std::ofstream(kept.back()) << "not the run's";
    };
    if (c.plantAtStart) {
      os.onStart = [&plant](const host::LaunchRecord& launch) { plant(launch.program); };
    } else {
      os.onHoldForReading = [&plant, &os] { plant(os.tempFiles.at(0)); };
    }
    EXPECT_EQ(RunLoader(), c.outcome.error ? kExitFailed : 0);
    ExpectOutcome(c.outcome);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(kept[0])) << kept[0] << " was deleted";
    std::error_code ignored;
    std::filesystem::remove(kept[0], ignored);
    std::filesystem::remove(kept[0] + ".moved", ignored);
    EXPECT_FALSE(os.privateDirectoryHeld);
  }
}

}  // namespace
}  // namespace wexo

namespace wexo {
namespace {

// The best fit of code page 1252 for the characters that turn into the ASCII ones a command line
// is split by, as WideCharToMultiByte maps them (measured under Wine by tests/wine/args_probe.c).
std::string BestFit1252(std::string_view text) {
  const struct {
    std::string_view from, to;
  } kFits[] = {{"\xEF\xBC\x82", "\""}, {"\xCA\xBA", "\""},    {"\xEF\xBC\x8F", "/"},
               {"\xEF\xBC\xBC", "\\"}, {"\xE3\x80\x80", " "}, {"\xEF\xBC\x9A", ":"}};
  std::string out(text);
  for (const auto& fit : kFits) {
    for (std::size_t at = out.find(fit.from); at != std::string::npos;
         at = out.find(fit.from, at + fit.to.size())) {
      out.replace(at, fit.from.size(), fit.to);
    }
  }
  return out;
}

// A setup program built for the ANSI code page sees the arguments a wide one sees, or nothing is
// started: the installer's path is quoted whenever its ANSI form holds a blank, and a line whose
// ANSI form splits otherwise is refused with "could not start".
TEST_F(RunLoaderTest, AnsiSetupProgramsSeeTheWideArgumentsOrNoneAtAll) {
  const Bytes installer = test::InstallerFixture().Build();
  const std::string launchFailed = std::string(test::text::kLaunchFailed) + ".";
  const Outcome runs{.prompt = true, .tempFile = true, .launch = true};
  const Outcome refused{
      .prompt = true, .error = launchFailed, .caption = test::text::kErrorCaption, .tempFile = true};
  const struct {
    const char* name;
    std::string file;  // the installer's name
    std::string tail;
    Outcome outcome;
    bool quoted;  // the path goes quoted into the hand-off
  } kCases[] = {
      {"plain", "setup.exe", "/DIR=C:\\x", runs, false},
      {"U+3000 in the name, a blank in ANSI", "Setup\xE3\x80\x80\xEF\xBC\x8FLOG=x.exe", "", runs, true},
      {"U+FF02 and U+FF3C in the name",
       "Setup\xEF\xBC\x82 \xEF\xBC\x8F"
       "DIR=C\xEF\xBC\x9A\xEF\xBC\xBC"
       "Evil \xEF\xBC\x82.exe",
       "", refused, true},
      {"U+02BA in the name", "Setup\xCA\xBAx.exe", "", refused, true},
      {"U+FF02 around a blank in the tail", "setup.exe",
       "/DIR=\xEF\xBC\x82"
       "C:\\a b\xEF\xBC\x82",
       refused, false},
      {"U+FF3C before a quotation mark", "setup.exe", "\"a\xEF\xBC\xBC\" b", refused, false},
      {"U+FF0F: the same arguments, only slashed", "setup.exe", "\xEF\xBC\x8FSP-", runs, false},
      {"a quoted backslash before a mark is no /NB-", "setup.exe", "\"\\\" /NB-", runs, false},
      {"a control character is no blank", "setup.exe", "/NB-\x01", runs, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto& os = Prepare(installer, c.file);
    os.commandTail = c.tail;
    os.systemCodePageForm = BestFit1252;
    Run();
    ExpectOutcome(c.outcome);
    if (os.launches.empty()) continue;
    const std::string& line = os.launches[0].commandLine;
    EXPECT_NE(line.find(c.quoted ? "\"" + os.ownPath + "\"" : " " + os.ownPath + " "), std::string::npos)
        << line;
  }
}

}  // namespace
}  // namespace wexo
