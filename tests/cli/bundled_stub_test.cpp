// wexo pack without --stub: the stub of --arch from the installed layout beside the tool, a clear
// error where it is missing, and --arch checked against a stub that is given.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/wexo_fixture.h"
#include "pack/installer_identity.h"
#include "pack/pe_image.h"
#include "support/icon_writer.h"
#include "support/pe_image_writer.h"

namespace wexo::test {
namespace {

// The tool copied into bin/ of a layout of its own, with share/wexo/stubs/ beside it.
struct InstalledLayout {
  // Declared first because the initialiser of stubs and the constructor body both call dir, and
  // members are initialised in the order of their declaration.
  TempDir dir;
  std::vector<std::string> command = WexoCommand();
  std::string stubs = dir.File("share/wexo/stubs");

  // Both folders must exist before the copy, since copy_file creates no parent folders. The
  // command's last word is replaced only after the copy, because it is still the source of it. A
  // word before it stays as it was.
  InstalledLayout() {
    std::filesystem::create_directories(dir.File("bin"));
    std::filesystem::create_directories(stubs);
    // The tool is the last word of the command (any before it run it, as Wine does).
    const std::string tool = dir.File("bin/" + std::filesystem::path(command.back()).filename().string());
    std::filesystem::copy_file(command.back(), tool);
    command.back() = tool;
  }
  // The output is out.exe in every call, so a second Pack replaces the first installer and a test
  // has to read it before packing again. The stub path held in the PackFiles is left out on
  // purpose, since these tests are about the tool finding one. The extra words go last.
  ProgramResult Pack(const PackFiles& in, std::vector<std::string> extra) const {
    std::vector<std::string> arguments = command;
    arguments.insert(arguments.end(), {"pack", "--setup", in.setup, "--messages", in.messages, "--title",
                                       "Zoo", "-o", dir.File("out.exe")});
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return RunProgram(arguments);
  }
};

TEST(BundledStubTest, PackTakesTheStubOfTheArchitectureBesideTheTool) {
  const InstalledLayout layout;
  const PackFiles in = PackFiles::Write(layout.dir);
  const Bytes x86 = WriteMinimalPe32Image(true);
  const Bytes x64 = WriteMinimalPe32Image(true, 0x8664);
  layout.dir.Write("share/wexo/stubs/wexo-stub-x86.exe", x86);
  layout.dir.Write("share/wexo/stubs/wexo-stub-x64.exe", x64);
  // The first row gives no --arch at all and expects the x86 stub, which is thereby the default.
  // The stub member is a reference, so the images declared above must outlive the table.
  const struct {
    std::vector<std::string> options;
    const Bytes& stub;
  } kCases[] = {{{}, x86}, {{"--arch", "x86"}, x86}, {{"--arch", "x64"}, x64}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.options.size());
    const ProgramResult r = layout.Pack(in, c.options);
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes installer = ReadBytes(layout.dir.File("out.exe"));
    // The stub is the start of the installer, with the title's version resource put in.
    EXPECT_TRUE(std::equal(c.stub.begin(), c.stub.begin() + 0x30, installer.begin()));
    // The machine number tells which of the two stubs was taken. The byte comparison above stops
    // at 0x30, before the DOS header's pointer to the PE header at 0x3C.
    EXPECT_EQ(pack::ReadPeImage(installer).Machine, pack::ReadPeImage(c.stub).Machine);
    const pack::InstallerIdentity shown = pack::ReadInstallerIdentity(installer);
    // An ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(shown.Version);
    EXPECT_EQ(shown.Version->String("ProductName"), "Zoo");
  }
}

// --arch x64 beside an extracted x86 project takes the bundled x64 stub and the installer's
// identity along: from the project's lines, and from its stub where an older project has none.
TEST(BundledStubTest, AnotherArchForAnExtractedProjectKeepsTheIdentity) {
  const InstalledLayout layout;
  const PackFiles in = PackFiles::Write(layout.dir);
  pack::InstallerIdentity own;
  own.Version.emplace().Strings = {{"FileDescription", "Wexo setup loader"},
                                   {"OriginalFilename", "wexo-stub.exe"}};
  layout.dir.Write("share/wexo/stubs/wexo-stub-x86.exe",
                   pack::ApplyIdentity(WriteMinimalPe32Image(true), own));
  layout.dir.Write("share/wexo/stubs/wexo-stub-x64.exe",
                   pack::ApplyIdentity(WriteMinimalPe32Image(true, 0x8664), own));
  const std::string icon = layout.dir.Write("app.ico", WriteTestIcon());
  ASSERT_EQ(layout.Pack(in, {"--icon", icon, "--product-name", "Zoo Park", "--file-version", "2.5.1"}).status,
            0);
  const ProgramResult extracted = RunProgram([&] {
    std::vector<std::string> a = layout.command;
    a.insert(a.end(), {"extract", layout.dir.File("out.exe"), "--all", layout.dir.File("all")});
    return a;
  }());
  ASSERT_EQ(extracted.status, 0) << extracted.err;
  const pack::InstallerIdentity original = pack::ReadInstallerIdentity(ReadBytes(layout.dir.File("out.exe")));
  const std::string project = ReadFile(layout.dir.File("all/installer.wexo"));
  const std::string withoutIdentity = project.substr(0, project.find("# The installer's identity"));
  for (const std::string& text : {project, withoutIdentity}) {
    SCOPED_TRACE(text);
    layout.dir.Write("all/installer.wexo", AsBytes(text));
    std::vector<std::string> arguments = layout.command;
    arguments.insert(arguments.end(), {"pack", "--project", layout.dir.File("all/installer.wexo"), "--arch",
                                       "x64", "-o", layout.dir.File("x64.exe")});
    const ProgramResult r = RunProgram(arguments);
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes installer = ReadBytes(layout.dir.File("x64.exe"));
    EXPECT_EQ(pack::ReadPeImage(installer).Machine, 0x8664);
    const pack::InstallerIdentity shown = pack::ReadInstallerIdentity(installer);
    ASSERT_TRUE(shown.Icon && shown.Version);
    EXPECT_TRUE(pack::SameIcon(*shown.Icon, *original.Icon));
    EXPECT_EQ(shown.Version, original.Version);
    EXPECT_EQ(shown.Version->String("ProductName"), "Zoo Park");
  }
}

TEST(BundledStubTest, AMissingStubAnUnknownArchAndAStubOfAnotherArchAreRefused) {
  const InstalledLayout layout;
  const PackFiles in = PackFiles::Write(layout.dir);
  // Only the x86 stub is put into the layout, so the first case asks for an x64 stub that does not
  // exist.
  layout.dir.Write("share/wexo/stubs/wexo-stub-x86.exe", WriteMinimalPe32Image());
  Bytes dosOnly(64, 0);  // a whole DOS header and nothing behind it
  // The signature alone makes it look like a program, while the pointer to a PE header stays zero.
  // The architecture therefore cannot be read from it, which the last case needs.
  dosOnly[0] = 'M', dosOnly[1] = 'Z';
  layout.dir.Write("dos-only.exe", dosOnly);
  const std::string x64 = (std::filesystem::path(layout.stubs) / "wexo-stub-x64.exe").string();
  const struct {
    const char* name;
    std::vector<std::string> options;
    // In these cases 2 answers an option value the tool does not know, and 3 a file that is absent
    // or does not suit.
    int status;
    std::string message;
  } kCases[] = {
      {"no bundled stub",
       {"--arch", "x64"},
       3,
       ToolSidePath(x64) + ": no --stub was given, and the bundled x64 stub is not here: give --stub FILE, "
                           "or run wexo from its "
                           "installed layout"},
      {"unknown architecture", {"--arch", "arm"}, 2, "--arch arm is not known; use x86 or x64"},
      {"a stub of another architecture",
       {"--arch", "x64", "--stub", layout.stubs + "/wexo-stub-x86.exe"},
       3,
       layout.stubs + "/wexo-stub-x86.exe: the stub is an x86 program, not x64 as --arch asks"},
      {"a stub whose architecture cannot be read",
       {"--arch", "x86", "--stub", layout.dir.File("dos-only.exe")},
       3,
       "dos-only.exe: --arch x86 cannot be checked against the stub, whose PE header does not parse: "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const ProgramResult r = layout.Pack(in, c.options);
    EXPECT_EQ(r.status, c.status);
    // A search and not an equality, because the output holds more than the expected text. The last
    // case, for instance, ends in a colon, and the parser's own reason that follows is left open.
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// A folder the stock setup program installs: its window asks before it installs, so the loader
// does not ask as well unless --skip-prompt=no says so; a setup program of one's own keeps the
// loader's prompt as before.
TEST(BundledStubTest, AFolderForTheStockSetupProgramIsConfirmedOnceInItsWindow) {
  const InstalledLayout layout;
  const PackFiles in = PackFiles::Write(layout.dir);
  layout.dir.Write("share/wexo/stubs/wexo-stub-x86.exe", WriteMinimalPe32Image(true));
  std::filesystem::create_directories(layout.dir.File("share/wexo/setup"));
  layout.dir.Write("share/wexo/setup/wexo-setup-x86.exe", ReadBytes(in.setup));
  std::filesystem::create_directories(layout.dir.File("folder"));
  layout.dir.Write("folder/readme.txt", Bytes{'h', 'i'});
  const struct {
    const char* name;
    std::vector<std::string> options;
    bool skipPrompt;
  } kCases[] = {
      {"the stock setup program", {}, true},
      {"the stock setup program, --skip-prompt=no", {"--skip-prompt=no"}, false},
      {"a setup program of one's own", {"--setup", in.setup}, false},
      {"a setup program of one's own, --skip-prompt", {"--setup", in.setup, "--skip-prompt"}, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = layout.command;
    arguments.insert(arguments.end(), {"pack", "--files", layout.dir.File("folder"), "--messages",
                                       in.messages, "--title", "Zoo", "-o", layout.dir.File("out.exe")});
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProgramResult packed = RunProgram(arguments);
    ASSERT_EQ(packed.status, 0) << packed.err;
    std::vector<std::string> info = layout.command;
    info.insert(info.end(), {"info", "--json", layout.dir.File("out.exe")});
    const ProgramResult shown = RunProgram(info);
    EXPECT_NE(shown.out.find(std::string("\"skipPrompt\": ") + (c.skipPrompt ? "true" : "false")),
              std::string::npos)
        << shown.out;
  }
}

}  // namespace
}  // namespace wexo::test
