// The wexo tool end to end: pack, then info, verify and extract, and pack again from what extract
// wrote, part by part and all at once; and the same inputs always give the same bytes.
#include <gtest/gtest.h>

#include <algorithm>

#include "cli/wexo_fixture.h"

namespace wexo::test {
namespace {

// One pack and what info must then report of it. The last three members have defaults, so that a
// case names them only when it replaces the loader's messages or expects a warning.
struct RoundTripCase {
  const char* name;
  std::vector<std::string> options;  // beyond stub, setup, messages and output
  std::string extraSource;
  std::string title;  // in UTF-8, as info shows it
  // Kept as text because it is compared with the digits in the JSON output.
  const char* codePage;
  bool skipPrompt;
  const char* messages = nullptr;  // the whole source instead of the loader's messages and extraSource;
                                   // "": no --messages, the built-in texts
  std::string filesDamaged = text::kFilesDamaged;
  std::string warning = "";  // what pack warns of
};

// Expected as message 111 when pack gets no --messages at all; the other cases expect
// text::kFilesDamaged, or an empty text where the source empties it.
const std::string kBuiltInDamaged =
    "The setup files are damaged or incomplete. Please obtain a new copy of the installation program.";

// Each case yields four installers that must be equal byte for byte: the first pack, one from
// parts extracted singly, one from the parts of --all given as options, and one from the project
// that --all writes.
TEST(RoundTripTest, PackThenInfoVerifyExtractAndPackAgainGivesTheSameInstaller) {
  // Between them the cases take the title, code page and skip setting from options and from the
  // source. The Cyrillic case has no option for any of the three, so its 1251 and its title can
  // only come from the messages source.
  const RoundTripCase kCases[] = {
      {"title only", {"--title", "Plain"}, "", "Plain", "1252", false},
      {"every input",
       {"--title", "Caf\xC3\xA9 \xE2\x80\x9CSetup\xE2\x80\x9D", "--skip-prompt", "--setup-data", "",
        "--disk-data", ""},
       "7=Line one\\r\\nline two\\twith a \\\\ backslash\n147=last\nSummaryText2=second text\n"
       "SummaryFixed=" +
           std::string(100, '0') + "A5fF01\n",
       "Caf\xC3\xA9 \xE2\x80\x9CSetup\xE2\x80\x9D",
       "1252",
       true},
      {"code page from the source",
       {"--setup-data", ""},
       "Title=\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD0\xBC\xD0\xBC\xD0\xB0\nCodePage="
       "1251\nSkipPrompt=yes\n"
       "3=\xD0\xA1\xD1\x82\xD1\x80\xD0\xBE\xD0\xBA\xD0\xB0\n",
       "\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD0\xBC\xD0\xBC\xD0\xB0",
       "1251",
       true},
      {"multi-byte code page",
       {"--codepage", "932", "--title", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "--disk-data", ""},
       "9=\xE3\x81\x93\xE3\x82\x93\xE3\x81\xAB\xE3\x81\xA1\xE3\x81\xAF\n",
       "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",
       "932",
       false},
      {"the built-in texts",
       {"--title", "Built in", "--disk-data", ""},
       "",
       "Built in",
       "1252",
       false,
       "",
       kBuiltInDamaged},
      {"the built-in texts beneath a source that empties one",
       {},
       "",
       "Half",
       "1252",
       false,
       "Title=Half\nFilesDamaged=\n12=twelve\n",
       "",
       ": the loader's message FilesDamaged (111) is empty"},
  };
  for (const RoundTripCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    const PackFiles in = PackFiles::Write(dir, c.extraSource);
    std::vector<std::string> pack = in.PackArguments(dir.File("first.exe"));
    // The pointer has three states: null keeps the source that PackFiles wrote, "" drops the
    // option, and other text replaces the source.
    if (c.messages != nullptr && *c.messages == '\0') {
      // Removes --messages and its value. The range ends at -o, which stays in, so this relies on
      // PackArguments putting -o straight after the messages path.
      pack.erase(std::find(pack.begin(), pack.end(), "--messages"),
                 std::find(pack.begin(), pack.end(), "-o"));
    } else if (c.messages != nullptr) {
      // Overwrites the file the arguments already name, so the command line needs no change.
      dir.Write("messages.txt", AsBytes(c.messages));
    }
    // Goes by index because an empty entry has to look back at the option before it. No case
    // begins with an empty entry, so i - 1 stays in range.
    for (std::size_t i = 0; i < c.options.size(); ++i) {
      // An empty value stands for the input file of that option.
      const std::string& o = c.options[i];
      pack.push_back(o.empty() ? (c.options[i - 1] == "--setup-data" ? in.setupData : in.installationData)
                               : o);
    }
    const ProgramResult packed = Wexo(pack);
    ASSERT_EQ(packed.status, 0) << packed.err;
    if (c.warning.empty()) {
      // A case that names no warning demands complete silence on standard error, so an unexpected
      // new warning fails the test.
      EXPECT_EQ(packed.err, "");
    } else {
      EXPECT_NE(packed.err.find(c.warning), std::string::npos) << packed.err;
    }

    const ProgramResult verified = Wexo({"verify", dir.File("first.exe")});
    EXPECT_EQ(verified.status, 0) << verified.out;
    EXPECT_TRUE(verified.out.starts_with("OK\n")) << verified.out;

    const ProgramResult info = Wexo({"info", "--json", dir.File("first.exe")});
    EXPECT_EQ(info.status, 0) << info.out;
    EXPECT_NE(info.out.find("\"setupTitle\": \"" + c.title + "\""), std::string::npos) << info.out;
    EXPECT_NE(info.out.find(std::string("\"skipPrompt\": ") + (c.skipPrompt ? "true" : "false")),
              std::string::npos);
    // The comma closes the number; without it, an expected 932 would also be found in 9320.
    EXPECT_NE(info.out.find(std::string("\"codePage\": ") + c.codePage + ","), std::string::npos);
    // Ties the name, the number 111 and the text together in one search, so that the right text
    // under another message does not pass.
    EXPECT_NE(
        info.out.find(std::string("\"FilesDamaged\": {\"id\": 111, \"text\": \"") + c.filesDamaged + "\"}"),
        std::string::npos);
    EXPECT_NE(info.out.find("\"fault\": null"), std::string::npos);

    // Takes the parts out one by one under names unlike the inputs, so that no comparison below
    // can read an input file by mistake.
    const ProgramResult extracted =
        Wexo({"extract", dir.File("first.exe"), "--stub", dir.File("x-stub"), "--setup", dir.File("x-setup"),
              "--messages", dir.File("x-messages.txt"), "--setup-data", dir.File("x-setup-data"),
              "--disk-data", dir.File("x-installation-data")});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    EXPECT_EQ(extracted.err, "");
    EXPECT_TRUE(ReadFile(dir.File("x-stub")) == ReadFile(in.stub)) << "stub";
    EXPECT_TRUE(ReadFile(dir.File("x-setup")) == ReadFile(in.setup)) << "setup program";
    // Asks the final argument list rather than the case, since that is what pack really received.
    const bool withSetupData = std::find(pack.begin(), pack.end(), "--setup-data") != pack.end();
    const bool withInstallationData = std::find(pack.begin(), pack.end(), "--disk-data") != pack.end();
    // Setup data that was never packed must read back as empty, not as an error or as bytes of
    // another part.
    EXPECT_TRUE(ReadFile(dir.File("x-setup-data")) == (withSetupData ? ReadFile(in.setupData) : ""))
        << "setup data";
    EXPECT_TRUE(ReadFile(dir.File("x-installation-data")) ==
                (withInstallationData ? ReadFile(in.installationData) : ""))
        << "installation data";

    // Everything the first pack was given on its command line comes back through the files.
    const ProgramResult again =
        Wexo({"pack", "--stub", dir.File("x-stub"), "--setup", dir.File("x-setup"), "--messages",
              dir.File("x-messages.txt"), "--setup-data", dir.File("x-setup-data"), "--disk-data",
              dir.File("x-installation-data"), "-o", dir.File("second.exe")});
    ASSERT_EQ(again.status, 0) << again.err;
    // The second pack names both data files even where the first named none, so equality also
    // requires that an empty data file packs like an absent one.
    EXPECT_TRUE(ReadFile(dir.File("second.exe")) == ReadFile(dir.File("first.exe")))
        << "the second pack differs";

    // All at once: every part under its name, the messages source and the project file.
    const std::string all = dir.File("all");
    const ProgramResult everything = Wexo({"extract", dir.File("first.exe"), "--all", all});
    ASSERT_EQ(everything.status, 0) << everything.err;
    std::vector<std::string> written;
    for (const auto& entry : std::filesystem::directory_iterator(all))
      written.push_back(entry.path().filename().string());
    // directory_iterator gives entries in no specified order, so the names are sorted before they
    // are compared with the sorted list.
    std::sort(written.begin(), written.end());
    // The list is the same for each case: --all writes setup-data.bin and installation-data.bin
    // even when the installer holds no such data. An extra file in the folder fails the test too.
    EXPECT_EQ(written, (std::vector<std::string>{"installation-data.bin", "installer.wexo", "messages.txt",
                                                 "setup-data.bin", "setup.exe", "stub.exe"}));
    EXPECT_TRUE(ReadFile(all + "/messages.txt") == ReadFile(dir.File("x-messages.txt")));
    // The leading newline makes Stub= start a line. Output= holds only the installer's file name,
    // so packing this project writes into the extracted folder and not over the original.
    EXPECT_NE(ReadFile(all + "/installer.wexo")
                  .find("\nStub=stub.exe\nSetup=setup.exe\nMessages=messages.txt\nSetupData=setup-data.bin\n"
                        "InstallationData=installation-data.bin\nOutput=first.exe\n"),
              std::string::npos)
        << ReadFile(all + "/installer.wexo");
    // Uses --installation-data where the pack above used --disk-data; since both must give the
    // same bytes, the two spellings are held to mean the same.
    const ProgramResult fromAll =
        Wexo({"pack", "--stub", all + "/stub.exe", "--setup", all + "/setup.exe", "--messages",
              all + "/messages.txt", "--setup-data", all + "/setup-data.bin", "--installation-data",
              all + "/installation-data.bin", "-o", dir.File("third.exe")});
    ASSERT_EQ(fromAll.status, 0) << fromAll.err;
    EXPECT_TRUE(ReadFile(dir.File("third.exe")) == ReadFile(dir.File("first.exe")))
        << "the pack from --all differs";
    // The Windows build joins with a backslash, which needs no quotes in its shells.
    const std::string project = ToolJoin(all, "installer.wexo");
    // The whole of standard output is compared, because the printed command is meant to be run as
    // it stands.
    EXPECT_EQ(everything.out, "extracted every part of " + dir.File("first.exe") + " into " + all +
                                  "; to pack it again:\n  wexo pack --project " + project + "\n");
    const ProgramResult fromProject = Wexo({"pack", "--project", all + "/installer.wexo"});
    ASSERT_EQ(fromProject.status, 0) << fromProject.err;
    // The new installer lies inside the --all folder, so these are two separate files and not one
    // compared with itself.
    EXPECT_TRUE(ReadFile(all + "/first.exe") == ReadFile(dir.File("first.exe")))
        << "the pack of the project differs";
  }
}

// A folder and file names in Cyrillic and CJK letters together, which no single ANSI code page
// holds: every command reaches its files through Unicode names, the loader's run for verify too.
TEST(RoundTripTest, PathsInCyrillicAndCjkLettersWorkThroughout) {
  const TempDir dir;
  const PackFiles in = PackFiles::Write(dir);
  // "Установка 安装" and "Программа 程序"
  const std::string folder = dir.File(
      "\xD0\xA3\xD1\x81\xD1\x82\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xBA\xD0\xB0 "
      "\xE5\xAE\x89\xE8\xA3\x85");
  const std::string name =
      "\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD0\xBC\xD0\xBC\xD0\xB0 "
      "\xE7\xA8\x8B\xE5\xBA\x8F";
  std::filesystem::create_directory(folder);
  const std::string setup = folder + "/" + name + "-setup.exe";
  // The setup program is copied under the mixed name so that pack has to read from such a path as
  // well as write to one.
  std::filesystem::copy_file(in.setup, setup);
  const std::string installer = folder + "/" + name + ".exe";
  std::vector<std::string> pack = in.PackArguments(installer);
  pack[4] = setup;  // --setup
  // A title is needed because the messages source of PackFiles gets no extra lines here; the
  // installation data gives --all a part to compare below.
  pack.insert(pack.end(), {"--title", "T", "--installation-data", in.installationData});
  const ProgramResult packed = Wexo(pack);
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_EQ(packed.err, "");

  const ProgramResult info = Wexo({"info", "--json", installer});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("\"fault\": null"), std::string::npos) << info.out;
  const ProgramResult verified = Wexo({"verify", installer});
  EXPECT_EQ(verified.status, 0) << verified.out << verified.err;
  EXPECT_TRUE(verified.out.starts_with("OK\n")) << verified.out << verified.err;

  const std::string extractedSetup = folder + "/" + name + "-x.exe";
  const ProgramResult extracted = Wexo({"extract", installer, "--setup", extractedSetup});
  ASSERT_EQ(extracted.status, 0) << extracted.err;
  EXPECT_TRUE(ReadFile(extractedSetup) == ReadFile(setup));
  // The folder has the installer's name without .exe, so the two can stand side by side.
  const std::string all = folder + "/" + name;
  const ProgramResult everything = Wexo({"extract", installer, "--all", all});
  ASSERT_EQ(everything.status, 0) << everything.err;
  EXPECT_TRUE(ReadFile(all + "/installation-data.bin") == ReadFile(in.installationData));
  // The path contains blanks, so the printed command must quote it; ToolQuoted supplies the form
  // expected on this platform.
  EXPECT_NE(everything.out.find("wexo pack --project " + ToolQuoted(ToolJoin(all, "installer.wexo"))),
            std::string::npos)
      << everything.out;
  // Packed again from the project in that folder, next to the original under its own name.
  const ProgramResult fromProject = Wexo({"pack", "--project", all + "/installer.wexo"});
  ASSERT_EQ(fromProject.status, 0) << fromProject.err;
  // The name after Output= must survive being written to the project file and read back, or the
  // new installer would appear under another name.
  EXPECT_TRUE(ReadFile(all + "/" + name + ".exe") == ReadFile(installer));
}

TEST(RoundTripTest, TheSameInputsGiveTheSameBytes) {
  // Two folders give each input and output two different paths, so a path that found its way into
  // the installer would show as a difference.
  const TempDir one, two;
  const PackFiles a = PackFiles::Write(one), b = PackFiles::Write(two);
  // Packs into out.exe in the given folder and returns the bytes. Its check is an EXPECT, since
  // ASSERT cannot be used in a function that returns a value.
  const auto packed = [](const PackFiles& in, const TempDir& dir) {
    std::vector<std::string> arguments = in.PackArguments(dir.File("out.exe"));
    arguments.insert(arguments.end(),
                     {"--title", "Same", "--setup-data", in.setupData, "--disk-data", in.installationData});
    EXPECT_EQ(Wexo(arguments).status, 0);
    return ReadFile(dir.File("out.exe"));
  };
  const std::string first = packed(a, one);
  // Guards the comparisons below: if the packs failed and each result read as empty, they would
  // otherwise count as equal.
  EXPECT_FALSE(first.empty());
  EXPECT_TRUE(packed(b, two) == first) << "packed in another directory";
  // This run writes over the out.exe of the first call, which is why that call's bytes were kept
  // in a string.
  EXPECT_TRUE(packed(a, one) == first) << "packed again";
}

TEST(RoundTripTest, TheShippedEnglishMessagesPackWithoutAWarning) {
  const TempDir dir;
  const PackFiles in = PackFiles::Write(dir);
  // The arguments are written out here because PackArguments would name the fixture's own messages
  // file instead of the shipped one.
  const ProgramResult packed = Wexo({"pack", "--stub", in.stub, "--setup", in.setup, "--messages",
                                     std::string(WEXO_SOURCE_DIR) + "/examples/messages-en.txt", "--title",
                                     "Example", "-o", dir.File("out.exe")});
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_EQ(packed.err, "");
  const ProgramResult info = Wexo({"info", dir.File("out.exe")});
  // info shows a line break as a backslash and an n, and leaves %1 unreplaced. The blanks that pad
  // the name to its column are part of the expected text.
  EXPECT_NE(info.out.find(
                "PromptText      \"This will install %1 on your computer.\\n\\nDo you want to continue?\""),
            std::string::npos)
      << info.out;
}

TEST(RoundTripTest, ExtractNeverWritesOverTheInstaller) {
  const TempDir dir;
  const PackFiles in = PackFiles::Write(dir);
  std::vector<std::string> arguments = in.PackArguments(dir.File("setup.exe"));
  // The installer itself is called setup.exe, the name --all gives to the setup program, so that
  // the two collide. The input therefore has to come from program.exe, or the pack would write
  // over it.
  arguments[4] = dir.Write("program.exe", PackFiles::SetupProgram(1100));  // --setup
  arguments.insert(arguments.end(), {"--title", "T"});
  ASSERT_EQ(Wexo(arguments).status, 0);
  const std::string installer = ReadFile(dir.File("setup.exe"));
  // The first case names the installer outright as an output. The second reaches it through the
  // folder "." and the part's own name, so the path is spelt differently and comparing the strings
  // would not be enough.
  const struct {
    std::vector<std::string> options;
    std::string output;
  } kCases[] = {{{"--stub", dir.File("setup.exe")}, dir.File("setup.exe")},
                {{"--all", dir.File(".")}, ToolJoin(dir.File("."), "setup.exe")}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.options.front());
    std::vector<std::string> extract = {"extract", dir.File("setup.exe")};
    extract.insert(extract.end(), c.options.begin(), c.options.end());
    const ProgramResult r = Wexo(extract);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "wexo extract: " + c.output + ": is the same file as the installer (" +
                         dir.File("setup.exe") +
                         "); writing it would replace an input, so choose another output\n");
    // The message alone does not prove the refusal came in time, so the bytes are compared with
    // those read before the first attempt.
    EXPECT_TRUE(ReadFile(dir.File("setup.exe")) == installer);
  }
}

TEST(RoundTripTest, ExtractWritesAllItsOutputsOrNone) {
  const TempDir dir;
  const PackFiles in = PackFiles::Write(dir);
  std::vector<std::string> arguments = in.PackArguments(dir.File("installer.exe"));
  arguments.insert(arguments.end(), {"--title", "T"});
  ASSERT_EQ(Wexo(arguments).status, 0);
  dir.Write("stub-out.exe", AsBytes("what stood here before"));
  std::filesystem::create_directory(dir.File("a-folder"));
  // Taken after the old output and the folder are in place, so that both belong to the expected
  // state.
  const auto before = dir.Entries();

  // The stub is renamed into place before the setup data, whose path is a folder and fails.
  const ProgramResult r = Wexo({"extract", dir.File("installer.exe"), "--stub", dir.File("stub-out.exe"),
                                "--setup-data", dir.File("a-folder"), "--messages", dir.File("m.txt")});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "wexo extract: " + dir.File("a-folder") + ": cannot write it: Is a directory\n");
  // The old file must come back with its contents: extract has to undo a replacement already made,
  // not merely stop at the first failure.
  EXPECT_EQ(ReadFile(dir.File("stub-out.exe")), "what stood here before");
  EXPECT_EQ(dir.Entries(), before) << "an output or a temporary file was left";
}

TEST(RoundTripTest, ExtractFromADamagedInstallerWritesNothing) {
  const TempDir dir;
  const PackFiles in = PackFiles::Write(dir);
  std::vector<std::string> arguments = in.PackArguments(dir.File("out.exe"));
  arguments.insert(arguments.end(), {"--title", "T"});
  ASSERT_EQ(Wexo(arguments).status, 0);
  Bytes installer = ReadBytes(dir.File("out.exe"));
  const PayloadIndex index = IndexOf(installer);
  // Flips all eight bits of a byte 100 bytes into the setup program, so the value is sure to
  // change while the rest of the installer, its index included, stays as it was.
  installer[static_cast<std::size_t>(index.ExeOffset + 100)] ^= 0xFF;
  dir.Write("damaged.exe", installer);
  const auto before = dir.Entries();

  // The messages are asked for too, although the damage is not in them: one failed check must hold
  // back each output.
  const ProgramResult r = Wexo(
      {"extract", dir.File("damaged.exe"), "--setup", dir.File("x-setup"), "--messages", dir.File("x.txt")});
  // A failed check of the installer gives status 1, unlike the 3 that the refused or failed writes
  // above give.
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(
      r.err.starts_with("wexo extract: " + dir.File("damaged.exe") +
                        ": nothing is extracted, since a check of the installer fails: the setup program"))
      << r.err;
  EXPECT_EQ(dir.Entries().size(), before.size()) << "extract left a file behind";
  EXPECT_EQ(Wexo({"extract", dir.File("damaged.exe"), "--all", dir.File("all")}).status, 1);
  // The count still matches only if --all makes no folder before the check, or removes it
  // afterwards.
  EXPECT_EQ(dir.Entries().size(), before.size()) << "extract --all left its folder behind";
}

// A text that cannot be turned back into UTF-8 is named, and nothing is written.
TEST(RoundTripTest, ExtractOfATextTheCodePageLacksWritesNothing) {
  const TempDir dir;
  InstallerFixture fixture;
  // Code page 1252 assigns no character to 0x81. The byte stands after the x, hence "text offset
  // 1" in the message, and index 2 is the "summary text 2".
  fixture.parts.Summary.Texts[2] = "x\x81y";
  // Built by the fixture and not by pack, so the installer lacks the code page note; that is why a
  // warning comes before the error.
  const std::string path = dir.Write("odd.exe", fixture.Build());
  const auto before = dir.Entries();
  const ProgramResult r = Wexo({"extract", path, "--messages", dir.File("x.txt")});
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err,
            "wexo: warning: " + path +
                ": the installer does not note its code page; its texts are taken as code page 1252\n"
                "wexo extract: " +
                path +
                ": summary text 2: the byte 0x81 at text offset 1 has no character in code page 1252\n");
  EXPECT_EQ(dir.Entries(), before) << "extract left a file behind";
}

// An installer of our writers without the tool's code page note: extract takes its texts as code
// page 1252 and says so, and says that packing them again gives other bytes; a path with a blank
// is quoted in the command line it prints.
TEST(RoundTripTest, ExtractWarnsOfAnInstallerNotMadeByPackAndQuotesItsPaths) {
  const TempDir dir;
  // The fixture is used unchanged, so its texts convert and the two warnings are all that sets it
  // apart from a normal extract.
  const std::string path = dir.Write("plain.exe", InstallerFixture().Build());
  const std::string out = dir.File("with blank.txt");
  const ProgramResult r = Wexo({"extract", path, "--messages", out});
  // Warnings leave the status at 0; the comparison below fixes their wording and their order.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "wexo: warning: " + path +
                ": the installer does not note its code page; its texts are taken as code page 1252\n"
                "wexo: warning: " +
                path +
                ": the installer was not made by wexo pack as it is (its messages file or blocks are laid "
                "out otherwise); packing what is extracted gives the same texts, but other bytes\n");
  EXPECT_NE(r.out.find(" --messages " + ToolQuoted(out)), std::string::npos) << r.out;
}

}  // namespace
}  // namespace wexo::test
