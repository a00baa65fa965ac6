// wexo info: the stub's architecture and version as its PE header and version resource say; and
// on a damaged file what it could read and the first fault, with status 1.
#include <gtest/gtest.h>

#include <functional>

#include "cli/wexo_fixture.h"
#include "pack/pe_format.h"
#include "pack/pe_image.h"
#include "pack/resource_writer.h"
#include "support/pe_image_writer.h"

namespace wexo::test {
namespace {

// Builds installers, damages or varies them, runs wexo info on the file and searches the printed
// table and the JSON for expected parts. Sound installers must end with status 0, even when the
// stub's version cannot be read; a payload that is missing or damaged ends with status 1, after
// the parts that could be read. The table checks search forward from the last match, so they test
// the order of the lines too. StubWithVersionResource makes the stubs whose version resource is
// broken.
TEST(InfoTest, ADamagedFileIsShownAsFarAsItCanBeReadWithItsFirstFault) {
  const struct {
    const char* name;
    // Changes a sound installer in place. The first case replaces it with a stub alone; the second
    // flips one bit in the first byte of the setup data, so what info reads before that, up to the
    // loader messages, still has to be shown.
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
    // Each search starts where the last part was found. A missing part sets at to npos, so the
    // parts after it fail as well; the first failure is the one to look at.
    std::size_t at = 0;
    for (const std::string& part : c.shown) {
      at = r.out.find(part, at);
      EXPECT_NE(at, std::string::npos) << part << " in\n" << r.out;
    }
    // The line break in front makes sure that the fault starts a line of its own.
    EXPECT_NE(r.out.find("\n" + c.fault), std::string::npos) << r.out;
  }
}

// A stub whose version resource holds data; with damagedTree, the root of its resource tree claims
// more entries than the section holds.
Bytes StubWithVersionResource(const Bytes& data, bool damagedTree = false) {
  // The data goes in as it is, under type RT_VERSION, number 1 and language 0x409, so it need not
  // be a sound version resource.
  Bytes stub = pack::ReplaceResources(
      WriteMinimalPe32Image(),
      {{pack::ResourceName::Number(pack::pe::kRtVersion), pack::ResourceName::Number(1), 0x409, 0, data}});
  if (damagedTree) {
    // Read again from the changed stub, because the resources have just been put in and the tree's
    // place must be that of the new image.
    const pack::PeImage image = pack::ReadPeImage(stub);
    const pack::PeDirectory tree = image.Directory(pack::pe::kResourceDirectory);
    // The directory gives an address in the loaded image, while the patch needs a position in the
    // file.
    const std::uint32_t root = *image.FileOffsetOf(tree.Address, pack::pe::kResourceTableSize);
    // The count is 16 bits, low byte first: 0xFF and 0x7F make 0x7FFF, or 32767 entries. At 8
    // bytes each they would need 262136 bytes, far more than the whole stub of 1536 bytes.
    stub[root + pack::pe::kResourceNamedCount] = 0xFF;
    stub[root + pack::pe::kResourceNamedCount + 1] = 0x7F;
  }
  return stub;
}

TEST(InfoTest, TheStubsArchitectureAndVersionFromItsHeaderAndResource) {
  const struct {
    const char* name;
    Bytes stub;
    std::vector<std::string> options;  // of pack, beyond the usual ones
    // Most begin with a line break or end with one, which pins them to the start or the end of a
    // line.
    std::vector<std::string> shown;    // lines of the table, in order
    // Only a fragment, compared as text, so the order of the members and the blanks between them
    // count.
    std::string json;                  // the "stub" member
    // Needed for the resource that is too short, which pack would replace. The stub with the
    // damaged tree goes through pack itself: with no icon or version option given, pack must
    // succeed and leave the tree as it is.
    bool byOurWriter = false;          // the installer written around the stub as it is
  } kCases[] = {
      {"no PE image",
       TinyStub(),
       {},
       {"\nStub                  no PE image: it has an MZ header but no PE header"},
       "\"stub\": {\"size\": 143, \"arch\": null, \"notPe\": \"it has an MZ header but no PE header"},
      {"x86 without a version resource: pack gives it the title's",
       WriteMinimalPe32Image(),
       {},
       {"\nStub                  x86, 1536 bytes\n", "Stub version          file 0.0.0.0, product 0.0.0.0\n",
        "  FileDescription     \"T\" (title)\n", "  OriginalFilename    \"out.exe\" (default)\n",
        "  ProductName         \"T\" (title)\n"},
       "\"stub\": {\"size\": 1536, \"arch\": \"x86\", \"version\": {\"fileVersion\": \"0.0.0.0\""},
      {"x64",
       WriteMinimalPe32Image(false, 0x8664),
       {},
       {"\nStub                  x64, "},
       "\"arch\": \"x64\""},
      {"a version resource too short to read",
       StubWithVersionResource({1, 2, 3}),
       {},
       {"\nStub                  x86, 1536 bytes\n",
        "Stub version          unreadable (the version resource is cut short)\n"},
       "\"stub\": {\"size\": 1536, \"arch\": \"x86\", \"version\": null, \"versionFault\": \"the version "
       "resource is cut short\", \"requestedLevel\": null}",
       true},
      {"a resource tree that cannot be read",
       StubWithVersionResource({1, 2, 3}, true),
       {},
       {"\nStub                  x86, 1536 bytes\n",
        "Stub version          unreadable (its resource tree points past its section)\n"},
       "\"version\": null, \"versionFault\": \"its resource tree points past its section\", "
       "\"requestedLevel\": null}"},
      {"version fields given to pack",
       WriteMinimalPe32Image(),
       {"--product-name", "Zoo \xE2\x84\xA2", "--product-version", "2.5", "--file-version", "2.5.1.7"},
       {"\nStub                  x86, ", "Stub version          file 2.5.1.7, product 2.5.0.0\n",
        "  ProductName         \"Zoo \xE2\x84\xA2\" (given)\n"},
       "\"version\": {\"fileVersion\": \"2.5.1.7\", \"productVersion\": \"2.5.0.0\", \"strings\": {"
       "\"FileDescription\": \"T\", \"FileVersion\": \"2.5.1.7\", \"OriginalFilename\": \"out.exe\", "
       "\"ProductName\": \"Zoo "
       "\xE2\x84\xA2\", "
       "\"ProductVersion\": \"2.5\"}, \"origins\": {\"FileDescription\": \"title\", \"FileVersion\": "
       "\"given\", "
       "\"OriginalFilename\": \"default\", \"ProductName\": \"given\", \"ProductVersion\": \"given\"}}"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    PackFiles in = PackFiles::Write(dir);
    in.stub = dir.Write("stub.exe", c.stub);
    std::vector<std::string> arguments = in.PackArguments(dir.File("out.exe"));
    arguments.insert(arguments.end(), {"--title", "T"});
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    // Runs for the byOurWriter case too, so pack has to accept that stub even though its output is
    // overwritten below.
    ASSERT_EQ(Wexo(arguments).status, 0);
    if (c.byOurWriter) {
      // pack would put a sound version resource in; our writer takes the stub as it is.
      InstallerFixture fixture;
      fixture.parts.Stub = c.stub;
      dir.Write("out.exe", fixture.Build());
    }
    const ProgramResult table = Wexo({"info", dir.File("out.exe")});
    // An unreadable version, or a stub that is no PE image, is reported in the table but is no
    // fault of the installer.
    EXPECT_EQ(table.status, 0);
    std::size_t at = 0;
    for (const std::string& line : c.shown) {
      at = table.out.find(line, at);
      EXPECT_NE(at, std::string::npos) << line << " in\n" << table.out;
    }
    const ProgramResult json = Wexo({"info", "--json", dir.File("out.exe")});
    EXPECT_NE(json.out.find(c.json), std::string::npos) << json.out;
  }
}

// Texts with quotes, backslashes and control characters come out escaped, in the table and in
// JSON; a signed installer shows its certificate table; a damaged file's JSON has its fault and
// nulls for what could not be read.
TEST(InfoTest, TextsAreEscapedAndTheCertificateTableAndTheFaultAreShown) {
  const TempDir dir;
  InstallerFixture fixture;
  fixture.parts.Stub = WriteMinimalPe32Image();
  // A tab, a carriage return, a backslash, a quote and the control byte 1: each has its own rule
  // in the table or in JSON.
  fixture.parts.Summary.Texts[0] = "a\tb\rc\\d\"e\x01";
  fixture.parts.Summary.Texts[1] = "x\x81y";  // a byte code page 1252 leaves undefined
  Bytes installer = fixture.Build();
  // Taken before the file grows, since the certificate table starts where the installer ended.
  const auto table = static_cast<std::uint32_t>(installer.size());
  installer.resize(installer.size() + 100, 0);
  // Enters the 100 added bytes in the PE header. Their content is zero, as info only has to show
  // where the table lies and end the payload before it.
  SetCertificateTable(installer, table, 100);
  const std::string path = dir.Write("signed.exe", installer);

  const ProgramResult text = Wexo({"info", path});
  EXPECT_EQ(text.status, 0) << text.err;
  // The table writes short escapes for the tab and the carriage return but passes the byte 1
  // through unchanged; the JSON below needs a u escape for all three.
  EXPECT_NE(text.out.find("Setup title           \"a\\tb\\rc\\\\d\\\"e\x01\"\n"), std::string::npos)
      << text.out;
  // The undefined byte is shown by its hex value, and the output has two backslashes before x81.
  EXPECT_NE(text.out.find("Summary text 1        \"x\\\\x81y\"\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Certificate table     offset " + std::to_string(table) + " (0x"),
            std::string::npos);
  EXPECT_NE(text.out.find(", 100 bytes; the payload ends before it\n"), std::string::npos) << text.out;
  const ProgramResult json = Wexo({"info", "--json", path});
  EXPECT_NE(json.out.find("\"setupTitle\": \"a\\u0009b\\u000dc\\\\d\\\"e\\u0001\""), std::string::npos)
      << json.out;

  // Even with status 1 the output must stay JSON: marker and index are null, and the fault has its
  // offset as a number, 48, beside the text.
  const ProgramResult damaged = Wexo({"info", "--json", dir.Write("bare.exe", TinyStub())});
  EXPECT_EQ(damaged.status, 1);
  EXPECT_NE(damaged.out.find("\"marker\": null,\n  \"index\": null,"), std::string::npos) << damaged.out;
  EXPECT_NE(
      damaged.out.find("\"fault\": {\"offset\": 48, \"text\": \"there is no payload marker at offset 48 "
                       "(0x30): the bytes are zero, as in a stub with nothing appended\"}"),
      std::string::npos)
      << damaged.out;
}

}  // namespace
}  // namespace wexo::test
