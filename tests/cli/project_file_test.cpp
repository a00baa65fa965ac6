// wexo pack --project: a project file gives the same installer as the options it stands for, with
// paths relative to itself, options given beside it win, extract --all writes one that packs back
// to the same bytes, and its errors name the file and the line.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/wexo_fixture.h"
#include "support/icon_writer.h"
#include "support/pe_image_writer.h"

namespace wexo::test {
namespace {

// The inputs in a folder "project" below the test's directory, the project file beside them.
struct Project {
  // This comes before folder because members are initialised in the order they are declared, and
  // folder's initialiser calls dir.File.
  TempDir dir;
  PackFiles in;
  std::string folder = dir.File("project");

  // Builds a layout in which relative paths mean something: the project file will stand in
  // project, and its inputs one level down in project/parts.
  Project() {
    // Makes project and parts in one call; the renames and writes below need both to exist
    // already.
    std::filesystem::create_directories(folder + "/parts");
    in = PackFiles::Write(dir);
    // The loop goes over pointers so that it can change the members themselves: each file keeps
    // its name, moves into parts, and its member then holds the new path. kWhole depends on the
    // names staying the same, as in parts/setup-data.bin.
    for (std::string* file : {&in.stub, &in.setup, &in.messages, &in.setupData, &in.installationData}) {
      const std::string moved = folder + "/parts/" + std::filesystem::path(*file).filename().string();
      std::filesystem::rename(*file, moved);
      *file = moved;
    }
    // The plain stub gives way to a PE image under the fixed name parts/stub.exe. in.stub is not
    // updated, so the tests spell that path out instead of reading the member.
    std::filesystem::remove(in.stub);
    dir.Write("project/parts/stub.exe", WriteMinimalPe32Image(true));
    dir.Write("project/parts/app.ico", WriteTestIcon());
  }
  // Each call writes the same path, so a later text replaces an earlier one and a test can hold
  // only one project at a time. The returned path is what goes after --project.
  std::string Write(const std::string& text) const {
    return dir.Write("project/installer.wexo", AsBytes(text));
  }
};

// The text mixes the forms a project may take: a comment, a blank line, blanks around the equals
// sign, a CRLF ending, keys in other cases and a UTF-8 value. YesAndNoAreTheSameWordsEverywhere
// searches it for "SkipPrompt=1\n" and "MESSAGES=parts/messages.txt"; if either is respelled, find
// returns npos and replace throws std::out_of_range.
const std::string kWhole =
    "# The Zoo installer\n"
    "Stub = parts/stub.exe\n"
    "setup=parts/setup.exe\r\n"
    "MESSAGES=parts/messages.txt\n"
    "Title=Fabrikam Zoo 2.5\n"
    "Icon=parts/app.ico\n"
    "ProductName=Fabrikam Zoo\n"
    "ProductVersion=2.5\n"
    "FileVersion=2.5.1.7\n"
    "CompanyName=Fabrikam, Inc.\n"
    "FileDescription=Fabrikam Zoo Setup\n"
    "LegalCopyright=\xC2\xA9 2026 Fabrikam\n"
    "OriginalFilename=zoo-setup.exe\n"
    "\n"
    "SetupData=parts/setup-data.bin\n"
    "InstallationData=parts/installation-data.bin\n"
    "SkipPrompt=1\n"
    "CodePage=1250\n"
    "Output=out/zoo-setup.exe\n";

TEST(ProjectFileTest, AProjectPacksAsTheOptionsItStandsForAndOptionsBesideItWin) {
  const Project p;
  const std::string project = p.Write(kWhole);
  // Run from elsewhere: the paths are the project file's; the output's folder is made.
  const ProgramResult packed = Wexo({"pack", "--project", project});
  ASSERT_EQ(packed.status, 0) << packed.err;
  const std::string parts = p.folder + "/parts/";
  // Spells out each key of kWhole as its option, with full paths for the inputs; the bare
  // --skip-prompt stands for SkipPrompt=1. The output path differs on purpose, so equal bytes also
  // show that it does not get into the installer.
  const ProgramResult byOptions = Wexo({"pack",
                                        "--stub",
                                        parts + "stub.exe",
                                        "--setup",
                                        parts + "setup.exe",
                                        "--messages",
                                        parts + "messages.txt",
                                        "--title",
                                        "Fabrikam Zoo 2.5",
                                        "--icon",
                                        parts + "app.ico",
                                        "--product-name",
                                        "Fabrikam Zoo",
                                        "--product-version",
                                        "2.5",
                                        "--file-version",
                                        "2.5.1.7",
                                        "--company-name",
                                        "Fabrikam, Inc.",
                                        "--file-description",
                                        "Fabrikam Zoo Setup",
                                        "--legal-copyright",
                                        "\xC2\xA9 2026 Fabrikam",
                                        "--original-filename",
                                        "zoo-setup.exe",
                                        "--setup-data",
                                        parts + "setup-data.bin",
                                        "--installation-data",
                                        parts + "installation-data.bin",
                                        "--skip-prompt",
                                        "--codepage",
                                        "1250",
                                        "-o",
                                        p.dir.File("by-options.exe")});
  ASSERT_EQ(byOptions.status, 0) << byOptions.err;
  // Compared inside EXPECT_TRUE, since EXPECT_EQ would print two whole binaries when they differ.
  EXPECT_TRUE(ReadFile(p.folder + "/out/zoo-setup.exe") == ReadFile(p.dir.File("by-options.exe")));

  // Only the title, the product name and the output are overridden; the stub, the setup program
  // and the other values still come from the project.
  const ProgramResult overridden = Wexo({"pack", "--project", project, "--title", "Other", "--product-name",
                                         "Other Zoo", "-o", p.dir.File("o.exe")});
  ASSERT_EQ(overridden.status, 0) << overridden.err;
  const ProgramResult info = Wexo({"info", "--json", p.dir.File("o.exe")});
  EXPECT_NE(info.out.find("\"setupTitle\": \"Other\""), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("Other Zoo"), std::string::npos) << info.out;
  // Looks for the whole title, because the project's FileDescription, "Fabrikam Zoo Setup", is
  // still in force and begins with the same words.
  EXPECT_EQ(ReadFile(p.dir.File("o.exe")).find("Fabrikam Zoo 2.5"), std::string::npos);

  // --arch beside a project that names a stub takes the bundled stub, not the project's.
  const ProgramResult arch = Wexo({"pack", "--project", project, "--arch", "x64", "-o", p.dir.File("a.exe")});
  // The failure is the evidence: with the project's own stub this pack would succeed, as the first
  // one did. It holds only while no bundled x64 stub lies where the tool looks for one.
  EXPECT_EQ(arch.status, 3);
  EXPECT_NE(arch.err.find("the bundled x64 stub is not here"), std::string::npos) << arch.err;
}

TEST(ProjectFileTest, TheProjectThatExtractWritesPacksBackToTheSameInstaller) {
  const Project p;
  const std::string project = p.Write(kWhole);
  std::filesystem::create_directories(p.folder + "/out");
  ASSERT_EQ(Wexo({"pack", "--project", project}).status, 0);
  const ProgramResult extracted =
      Wexo({"extract", p.folder + "/out/zoo-setup.exe", "--all", p.dir.File("all")});
  ASSERT_EQ(extracted.status, 0) << extracted.err;
  const ProgramResult again = Wexo({"pack", "--project", p.dir.File("all/installer.wexo"), "-q"});
  ASSERT_EQ(again.status, 0) << again.err;
  // The test does not assume what name extract chose for the output, but reads it from the Output=
  // line of the project that extract wrote.
  const std::string output = ReadFile(p.dir.File("all/installer.wexo"));
  const std::size_t at = output.find("Output=");
  ASSERT_NE(at, std::string::npos) << output;
  // Skips the 7 characters of "Output=" and stops before the line's end: with the key at 100 and
  // the newline at 114, the name is the 114 - 100 - 7 = 7 characters from 107. Without a newline,
  // substr would run to the end of the text.
  const std::string name = output.substr(at + 7, output.find('\n', at) - at - 7);
  EXPECT_TRUE(ReadFile(p.dir.File("all/" + name)) == ReadFile(p.folder + "/out/zoo-setup.exe"));
}

// A yes-or-no setting takes the same words in a project, a messages source and an option, and the
// option wins over the project, the project over the source.
TEST(ProjectFileTest, YesAndNoAreTheSameWordsEverywhere) {
  const Project p;
  std::filesystem::create_directories(p.folder + "/out");
  // Packs with the setting given in up to three places and returns what info reports. An empty
  // project or source word leaves that line out altogether, which is not the same as giving it an
  // empty value.
  const auto skipsPrompt = [&p](const std::string& project, const std::string& source,
                                const std::vector<std::string>& options) {
    std::string text = kWhole;
    // 13 is the length of "SkipPrompt=1\n" with its newline, so leaving the setting out leaves no
    // blank line behind.
    text.replace(text.find("SkipPrompt=1\n"), 13, project.empty() ? "" : "SkipPrompt=" + project + "\n");
    text.replace(text.find("MESSAGES=parts/messages.txt"), 27, "MESSAGES=parts/source.txt");
    // The messages go to a file of their own, written anew on each call, so that one call's
    // SkipPrompt line cannot reach the next.
    p.dir.Write("project/parts/source.txt",
                AsBytes(LoaderMessagesSource() + (source.empty() ? "" : "SkipPrompt=" + source + "\n")));
    std::vector<std::string> arguments = {"pack", "--project", p.Write(text), "-q"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const ProgramResult packed = Wexo(arguments);
    // This must be an EXPECT, as ASSERT returns without a value and the lambda returns a bool.
    // After a failed pack, info may read the installer of an earlier call, so the result then
    // means nothing.
    EXPECT_EQ(packed.status, 0) << packed.err;
    const ProgramResult info = Wexo({"info", "--json", p.folder + "/out/zoo-setup.exe"});
    return info.out.find("\"skipPrompt\": true") != std::string::npos;
  };
  const struct {
    const char* word;
    bool on;
  } kWords[] = {{"yes", true}, {"No", false}, {"TRUE", true}, {"false", false}, {"1", true}, {"0", false}};
  for (const auto& w : kWords) {
    SCOPED_TRACE(w.word);
    EXPECT_EQ(skipsPrompt(w.word, "", {}), w.on);
    EXPECT_EQ(skipsPrompt("", w.word, {}), w.on);
    EXPECT_EQ(skipsPrompt("", "", {std::string("--skip-prompt=") + w.word}), w.on);
  }
  // In these three lines the winning place disagrees with each place it beats, so a wrong order of
  // precedence would turn the result round. In the second, for example, a source that beat the
  // project would give true.
  EXPECT_FALSE(skipsPrompt("yes", "yes", {"--skip-prompt=no"}));
  EXPECT_FALSE(skipsPrompt("no", "yes", {}));
  EXPECT_TRUE(skipsPrompt("", "no", {"--skip-prompt"}));
}

TEST(ProjectFileTest, ErrorsNameTheFileAndTheLine) {
  const Project p;
  const struct {
    const char* name;
    std::string text;
    std::string message;  // after "wexo pack: PROJECT:"
  } kCases[] = {
      {"unknown key", "Setup=parts/setup.exe\nProductNmae=Zoo\n",
       "2: unknown key \"ProductNmae\" (did you mean ProductName?)"},
      {"unknown version field", "# fields\nFileVersoin=1.0\n",
       "2: unknown key \"FileVersoin\" (did you mean FileVersion?)"},
      {"given twice", "Title=A\ntitle=B\n", "2: Title is given twice (first on line 1)"},
      {"not Key=value", "Title=A\nparts/setup.exe\n", "2: the line is not Key=value"},
      {"empty value", "Icon=\n", "1: Icon has no value"},
      {"architecture", "Arch=arm64\n", "1: Arch takes x86 or x64"},
      {"flag", "SkipPrompt=maybe\n", "1: SkipPrompt takes yes, no, true, false, 1 or 0"},
      {"number", "FileFlags=0x1FFFFFFFF\n", "1: FileFlags 0x1FFFFFFFF is not a number of 0 to 0xFFFFFFFF"},
      {"language", "VersionLanguage=70000\n", "1: VersionLanguage 70000 is not a number of 0 to 0xFFFF"},
      {"open quote", "Version.Comments=\"a \\q\"\n",
       "1: Version.Comments starts with a quote but is no quoted text"},
      {"version not numbers", "\nProductVersion=2.5 beta\n",
       "2: ProductVersion 2.5 beta is not a version: give one to four numbers of 0 to 65535 with dots, as "
       "1.2.3.4"},
      {"code page", "CodePage=65001\n", "1: CodePage 65001 is not supported"},
      {"not UTF-8", "Title=\xFF\n", "1: the line is not valid UTF-8"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string project = p.Write(c.text);
    const ProgramResult r = Wexo({"pack", "--project", project});
    EXPECT_EQ(r.status, 3);
    // Only the beginning is compared, so the tool may add more text after the message.
    EXPECT_TRUE(r.err.starts_with("wexo pack: " + project + ":" + c.message)) << r.err;
  }
  // A missing setting belongs to no line, so the status is 2 instead of 3, and the message names
  // both ways to give it: the option and the project's key.
  const std::string missing = p.Write("Stub=parts/stub.exe\nTitle=T\n");
  const ProgramResult r = Wexo({"pack", "--project", missing});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--setup is missing (and " + missing + " has no Setup= line)"), std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace wexo::test
