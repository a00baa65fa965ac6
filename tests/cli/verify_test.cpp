// wexo verify gives the loader's own verdict: for every damage it prints exactly the text the
// loader's box would show (written out below, with the "." the box appends), and below it the place
// of the fault.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>

#include "cli/installer_inspection.h"
#include "cli/tool_error.h"
#include "cli/wexo_fixture.h"
#include "messages/messages_file.h"
#include "pack/counted_record_writer.h"
#include "support/pe_image_writer.h"

namespace wexo::test {
namespace {

// The first line for a file that passes the loader's checks and fails a later one. The tests also
// use it to tell exit status 4 from 1.
const std::string kNotSound =
    "The loader's own checks pass, but a part that only the setup program reads fails its check.";

// The first line for each damage: the box text before the messages are loaded, after it, or a start.
const std::string kBuiltIn = kBuiltInDamagedText;
const std::string kDamaged = std::string(text::kFilesDamaged) + ".";
const std::map<std::string, std::string> kFirstLine = {
    {"sound", "OK"},
    {"cut short", kBuiltIn},
    {"shorter than the marker", "Read beyond end of file."},
    {"nothing appended", kBuiltIn},
    {"marker complement", kBuiltIn},
    {"index signature", kBuiltIn},
    {"TotalSize past the end", kBuiltIn},
    {"negative ExeSize", kBuiltIn},
    {"messages block header", kBuiltIn},
    {"messages chunk", kBuiltIn},
    {"messages signature", kBuiltIn},
    {"messages file too large", "Internal error: Messages file is too large."},
    {"setup data signature", kDamaged},
    {"summary chunk", kDamaged},
    {"summary with too many fixed bytes", kDamaged},
    {"setup program stream", kDamaged},
    {"ExeAdler32", kDamaged},
    {"ExeSize too small", kDamaged},
    {"ExeCompressedSize too small", "zlib: Internal error. Code -5."},
    {"ExeSize too large", kNotSound},
    {"setup data tail", kNotSound},
    {"certificate table over the index", kNotSound},
};

constexpr const char* kNoRecordWarning =
    "wexo: warning: the stub reserves no digest record: the loader starts the installer on the checks of the "
    "format "
    "alone, and it is not protected against a file swapped at its path while it starts; wexo pack fills the "
    "record\n";

// A negative offset would become a huge subscript here, so this is for offsets from an index that
// is still sound.
std::size_t At(std::int64_t offset) { return static_cast<std::size_t>(offset); }

// The choice of hook decides which check fails. A change made in parts goes in before the blocks
// are written, so their checksums cover it and the check of the content has to find it. A change
// made in bytes hits the finished file, where a checksum can fail first.
struct Damage {
  const char* name;
  std::function<void(InstallerFixture&)> parts;  // before the build; may be empty
  std::function<void(Bytes&)> bytes;             // after it; may be empty
  std::string
      detail;  // a part of the detail line; {size} is the damaged file's size, {original} the sound one's
};

// Fills the placeholders of a detail line. With size 4900 and original 5000, "file is {size}
// bytes, the installer declares {original}" becomes "file is 4900 bytes, the installer declares
// 5000". The closing brace belongs to the name, so {size} does not match inside {size+1} and the
// order of the names is free.
std::string Expand(std::string text, std::size_t size, std::size_t original) {
  const std::pair<const char*, std::string> names[] = {{"{size}", std::to_string(size)},
                                                       {"{size+1}", std::to_string(size + 1)},
                                                       {"{original}", std::to_string(original)}};
  for (const auto& [name, value] : names) {
    // Each search starts again at the front. The loop ends because the digits put in cannot form a
    // placeholder.
    for (std::size_t at; (at = text.find(name)) != std::string::npos;)
      text.replace(at, std::string(name).size(), value);
  }
  return text;
}

TEST(VerifyTest, PrintsTheLoadersBoxTextAndWhereTheFaultLies) {
  const auto index = [](Bytes& f) { return IndexOf(f); };
  const Damage kDamages[] = {
      {"sound", {}, {}, "The setup program inflates to 70000 bytes with the Adler-32 the index declares"},
      // What the loader itself meets.
      {"cut short",
       {},
       [](Bytes& f) { f.resize(f.size() - 100); },
       "it looks like an incomplete download (file is {size} bytes, the installer declares {original})"},
      {"shorter than the marker", {}, [](Bytes& f) { f.resize(50); }, "too short to hold the payload marker"},
      {"nothing appended", {}, [](Bytes& f) { f = TinyStub(); }, "as in a stub with nothing appended"},
      {"marker complement",
       {},
       [](Bytes& f) { EditMarker(f, [](PayloadMarker& m) { m.IndexOffsetNot ^= 1; }); },
       "is not the complement of its IndexOffset"},
      {"index signature", {}, [](Bytes& f) { f[f.size() - 40] ^= 1; }, "but no index signature stands there"},
      {"TotalSize past the end",
       {},
       [](Bytes& f) {
         EditIndex(f, [&f](PayloadIndex& x) { x.TotalSize = static_cast<std::int32_t>(f.size() + 1); });
       },
       "It looks like an incomplete download (file is {size} bytes, the installer declares {size+1})"},
      {"negative ExeSize",
       {},
       [](Bytes& f) { EditIndex(f, [](PayloadIndex& x) { x.ExeSize = -1; }); },
       "ExeSize -1 is negative"},
      {"messages block header",
       {},
       [&](Bytes& f) { f[At(index(f).MessagesOffset) + 5] ^= 1; },
       "its header CRC"},
      {"messages chunk",
       {},
       [&](Bytes& f) { f[At(index(f).MessagesOffset) + 12 + 4 + 20] ^= 1; },
       "chunk 1 of 1 at"},
      {"messages signature",
       [](InstallerFixture& x) {
         x.parts.MessagesFile = pack::WriteMessagesFile(x.messages);
         x.parts.MessagesFile[11] ^= 1;
       },
       {},
       "does not start with its signature \"m1.2.0-----\""},
      {"messages file too large",
       [](InstallerFixture& x) { x.parts.MessagesFile = pack::WriteMessagesFile(x.messages, 70000); },
       {},
       "more than the 65528 the loader takes"},
      {"setup data signature",
       {},
       [&](Bytes& f) { f[At(index(f).SetupDataOffset) + 11] ^= 1; },
       "does not start with its signature \"w1.2.10--16\""},
      {"summary chunk",
       {},
       [&](Bytes& f) { f[At(index(f).SetupDataOffset) + 12 + 12 + 4 + 3] ^= 1; },
       "chunk 1 of 1 at"},
      {"summary with too many fixed bytes",
       {},
       [](Bytes& f) {
         Bytes plain;
         const std::vector<std::string> texts(kSummaryTextCount);
         pack::AppendCountedRecord(plain, texts, Bytes(kSummaryFixedSize + 7, 0));
         ReplaceSetupDataBlock(f, pack::WriteChunkedBlock(plain, pack::BlockKind::kStored));
       },
       "holds 60 fixed bytes, more than 53"},
      {"setup program stream",
       {},
       [&](Bytes& f) { f[At(index(f).ExeOffset) + 100] ^= 0xFF; },
       "setup program at offset"},
      {"ExeAdler32",
       {},
       [](Bytes& f) { EditIndex(f, [](PayloadIndex& x) { x.ExeAdler32 ^= 1; }); },
       "but the index declares"},
      {"ExeSize too small",
       {},
       [](Bytes& f) { EditIndex(f, [](PayloadIndex& x) { x.ExeSize -= 1; }); },
       "inflates to more than the 69999 bytes"},
      {"ExeCompressedSize too small",
       {},
       [](Bytes& f) { EditIndex(f, [](PayloadIndex& x) { x.ExeCompressedSize = 100; }); },
       "its zlib stream does not end within its ExeCompressedSize of 100 bytes"},
      {"ExeSize too large",
       {},
       [](Bytes& f) { EditIndex(f, [](PayloadIndex& x) { x.ExeSize += 1; }); },
       "inflates to 70000 bytes, but the index's ExeSize is 70001"},
      // What only the setup program would meet.
      {"setup data tail",
       [](InstallerFixture& x) {
         x.parts.SetupDataTail = PatternBytes(20000, 9);
         x.parts.SetupDataBlock = pack::BlockKind::kStored;
       },
       [](Bytes& f) { f[f.size() - kIndexSize - 3] ^= 1; }, "chunk 5 of 5 at"},
      {"certificate table over the index",
       [](InstallerFixture& x) { x.parts.Stub = WriteMinimalPe32Image(); },
       [](Bytes& f) {
         // A table that starts at the index.
         SetCertificateTable(f, static_cast<std::uint32_t>(f.size() - kIndexSize), kIndexSize);
       },
       "lies inside or behind the certificate table"},
  };
  for (const Damage& d : kDamages) {
    SCOPED_TRACE(d.name);
    InstallerFixture fixture;
    if (d.parts) d.parts(fixture);
    const Bytes original = fixture.Build();
    Bytes installer = original;
    if (d.bytes) d.bytes(installer);

    const TempDir dir;
    const ProgramResult r = Wexo({"verify", dir.Write("setup.exe", installer)});
    const std::string first = r.out.substr(0, r.out.find('\n'));
    const std::string detail = r.out.substr(first.size() + 1);
    EXPECT_EQ(first, kFirstLine.at(d.name));
    EXPECT_EQ(r.status, first == "OK" ? 0 : first == kNotSound ? 4 : 1);
    EXPECT_NE(detail.find(Expand(d.detail, installer.size(), original.size())), std::string::npos) << detail;
    EXPECT_EQ(std::count(detail.begin(), detail.end(), '\n'), 1) << "one line of detail";
    // The fixture's stub reserves no record: whatever the loader starts carries the warning.
    EXPECT_EQ(r.err, r.status == 1 ? "" : std::string(kNoRecordWarning)) << r.err;
  }
}

// A path past 255 characters reaches the loader whole, and a setup program large enough for the
// progress line is followed while the loader extracts it; the verdict is the same.
TEST(VerifyTest, ALongPathAndALargeSetupProgramGetTheLoadersVerdict) {
  const TempDir dir;
  // The length comes from nested folders of 60 characters, since a single name that long would
  // exceed what common file systems take. Each round adds 61 with the separator: a start of 20
  // characters ends at 325 after five rounds.
  std::filesystem::path deep = dir.Path();
  while (deep.string().size() <= 300) deep /= std::string(60, 'd');
  std::filesystem::create_directories(deep);
  InstallerFixture fixture;
  // 5 << 20 is 5242880, the byte count expected in the output below.
  fixture.parts.SetupProgram = PatternBytes(5u << 20);
  const std::string path = (deep / "setup.exe").string();
  const Bytes installer = fixture.Build();
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the tool opens it. Binary mode keeps Windows from translating line breaks.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(installer.data()), static_cast<std::streamsize>(installer.size()));
  const ProgramResult r = Wexo({"verify", path});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(r.out.starts_with("OK\nThe setup program inflates to 5242880 bytes")) << r.out;

  // With the temporary folder as deep, the loader's own temporary file lies past 255 characters too.
  // The Windows build takes its temporary folder from Windows, not from TMPDIR.
  if (TestingWindowsBuild()) return;
  const char* tmpdir = std::getenv("TMPDIR");
  // Copied, because setenv may invalidate the pointer from getenv. The optional keeps a variable
  // that was not set apart from one that was set to nothing.
  const std::optional<std::string> saved = tmpdir ? std::optional<std::string>(tmpdir) : std::nullopt;
  ::setenv("TMPDIR", deep.c_str(), 1);
  const ProgramResult deepTemp = Wexo({"verify", path});
  // Restored before the checks, so that later tests in this process find the environment as it
  // was.
  if (saved) {
    ::setenv("TMPDIR", saved->c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_EQ(deepTemp.status, 0) << deepTemp.out << deepTemp.err;
  EXPECT_EQ(deepTemp.out, r.out);
  // The folder held setup.exe and served as the temporary folder too, so one entry means that
  // nothing else stayed behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(deep), {}), 1) << "verify left its folder";
}

}  // namespace
}  // namespace wexo::test

// --- The digest record --------------------------------------------------------------------------------

namespace wexo::test {
namespace {

// An installer whose stub carries the record: verify finds every part as the record says; a part
// the loader reads that differs from it gets the loader's box (the stub reads the record from its
// image, which is the file's own); installation data that differs is what only the setup
// program's reader refuses. info shows the record and each verdict.
TEST(VerifyTest, TheDigestRecordIsShownAndEachPartCheckedAgainstIt) {
  TempDir dir;
  PackFiles files = PackFiles::Write(dir);
  files.stub = dir.Write("digest-stub.exe", DigestStub());
  std::vector<std::string> args = files.PackArguments(dir.File("in.exe"));
  args.insert(args.end(), {"--title", "Digests", "--installation-data", files.installationData});
  ASSERT_EQ(Wexo(args).status, 0);
  const Bytes sound = ReadBytes(dir.File("in.exe"));
  const auto place = pack::FindDigestRecordPlace(sound);
  ASSERT_TRUE(place);
  const PayloadIndex index = IndexOf(sound);
  const auto digestByte = [&](DigestPart part) {
    return place->RecordOffset + WEXO_DIGEST_VALUES + kSha256Size * static_cast<std::size_t>(part);
  };

  const ProgramResult ok = Wexo({"verify", dir.File("in.exe")});
  EXPECT_EQ(ok.status, 0) << ok.out;
  EXPECT_NE(ok.out.find("every part has the SHA-256 of the stub's digest record"), std::string::npos)
      << ok.out;
  EXPECT_EQ(ok.err, "") << "a filled record needs no warning";
  const ProgramResult info = Wexo({"info", dir.File("in.exe")});
  EXPECT_NE(info.out.find("Digest record         " + cli::DescribeOffset(place->RecordOffset) + ", filled"),
            std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("  installation data   9000 bytes, SHA-256 "), std::string::npos) << info.out;
  const ProgramResult json = Wexo({"info", "--json", dir.File("in.exe")});
  EXPECT_NE(json.out.find("\"digestRecord\": {\"offset\": " + std::to_string(place->RecordOffset)),
            std::string::npos);

  const struct {
    const char* name;
    std::size_t at;
    int status;
    std::string firstLine, detail;
  } kCases[] = {
      {"the index's digest", digestByte(DigestPart::kIndex), 1, kBuiltInDamagedText,
       "The index at " + cli::DescribeOffset(MarkerOf(sound).IndexOffset) + " does not have the SHA-256"},
      {"the messages block's digest", digestByte(DigestPart::kMessages), 1, kBuiltInDamagedText,
       "The messages block at " + cli::DescribeOffset(index.MessagesOffset)},
      {"the setup program's digest", digestByte(DigestPart::kSetupProgram), 1,
       std::string(text::kLaunchFailed) + ".",
       "The setup program at " + cli::DescribeOffset(index.ExeOffset)},
      {"a byte of the installation data", static_cast<std::size_t>(index.DiskDataOffset) + 100,
       cli::kExitReaderRefuses, kNotSound,
       "The installation data at " + cli::DescribeOffset(index.DiskDataOffset)},
      {"the record's signature", place->RecordOffset, 1, kBuiltInDamagedText, "digest record"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes file = sound;
    file[c.at] ^= 0x01;
    const ProgramResult r = Wexo({"verify", dir.Write("damaged.exe", file)});
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.firstLine) << r.out;
    EXPECT_NE(r.out.find(c.detail), std::string::npos) << r.out;
  }
}

// A record left all zero is no record: the loader starts the installer on the format's own checks,
// and verify and info say that nothing protects it against a file swapped at its path. A damaged
// record stays a damaged payload.
TEST(VerifyTest, AnAllZeroRecordIsNoRecordAndIsWarnedOf) {
  TempDir dir;
  PackFiles files = PackFiles::Write(dir);
  files.stub = dir.Write("digest-stub.exe", DigestStub());
  std::vector<std::string> args = files.PackArguments(dir.File("in.exe"));
  args.insert(args.end(), {"--title", "Digests"});
  ASSERT_EQ(Wexo(args).status, 0);
  Bytes file = ReadBytes(dir.File("in.exe"));
  const auto place = pack::FindDigestRecordPlace(file);
  ASSERT_TRUE(place);
  std::fill_n(file.begin() + place->RecordOffset, place->RecordSize, std::uint8_t{0});
  const std::string zero = dir.Write("zero.exe", file);
  const std::string warning =
      "wexo: warning: the stub's digest record is all zero (no packer filled it in): the loader starts the "
      "installer "
      "on the checks of the format alone, and it is not protected against a file swapped at its path while "
      "it "
      "starts; wexo pack fills the record\n";

  const ProgramResult verify = Wexo({"verify", zero});
  EXPECT_EQ(verify.status, 0) << verify.out;
  EXPECT_EQ(verify.out.substr(0, verify.out.find('\n')), "OK");
  EXPECT_EQ(verify.err, warning);
  const ProgramResult info = Wexo({"info", zero});
  EXPECT_EQ(info.status, 0) << info.out;
  EXPECT_NE(info.out.find(cli::DescribeOffset(place->RecordOffset) +
                          ", all zero: no record, the file is not protected"),
            std::string::npos)
      << info.out;
  EXPECT_EQ(info.err, warning);
  EXPECT_EQ(Wexo({"verify", "--quiet", zero}).err, "");

  file[place->RecordOffset + WEXO_DIGEST_VERSION] = 1;  // a signature of zeros with a version: damaged
  const ProgramResult damaged = Wexo({"verify", dir.Write("damaged.exe", file)});
  EXPECT_EQ(damaged.status, 1) << damaged.out;
  EXPECT_EQ(damaged.out.substr(0, damaged.out.find('\n')), kBuiltInDamagedText);
}

}  // namespace
}  // namespace wexo::test
