// wexo pack's texts: the built-in English messages beneath any source, the source read from a file
// or standard input, refusals of texts whose box the loader would cut, and warnings that come only
// for an installer that packs; and outputs that would replace an input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "cli/wexo_fixture.h"

namespace wexo::test {
namespace {

// The first test packs its reference installer from this source and later feeds the same file to
// standard input, so its texts have to stay equal to the built-in ones.
const std::string kEnglish = std::string(WEXO_SOURCE_DIR) + "/examples/messages-en.txt";

// Leaves out --messages, so that a caller chooses where the texts come from by appending options
// after -o. The title is the same in every list; without that, installers compared byte for byte
// would differ.
std::vector<std::string> PackWithoutMessages(const PackFiles& in, const std::string& out) {
  return {"pack", "--stub", in.stub, "--setup", in.setup, "--title", "Texts", "-o", out};
}

TEST(PackTextsTest, TheBuiltInEnglishTextsStandBeneathEverySource) {
  const TempDir dir;
  const PackFiles in = PackFiles::Write(dir);
  std::vector<std::string> fromFile = PackWithoutMessages(in, dir.File("file.exe"));
  fromFile.insert(fromFile.end(), {"--messages", kEnglish});
  ASSERT_EQ(Wexo(fromFile).status, 0);
  const std::string expected = ReadFile(dir.File("file.exe"));

  // The ways differ in where the texts come from, not in what they say. The last sets
  // PromptCaption to Setup, which is already its English text, so equal bytes show that the
  // lower-case name was matched and that the other messages were filled in.
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string input;  // standard input
  } kWays[] = {
      {"no --messages at all", {}, "/dev/null"},
      {"the same source on standard input", {"--messages", "-"}, kEnglish},
      {"a source that sets one text, its name in other case",
       {"--messages", dir.Write("one.txt", AsBytes("# only the caption\npromptcaption=Setup\n"))},
       "/dev/null"},
  };
  for (const auto& way : kWays) {
    SCOPED_TRACE(way.name);
    std::vector<std::string> arguments = PackWithoutMessages(in, dir.File("way.exe"));
    arguments.insert(arguments.end(), way.options.begin(), way.options.end());
    const ProgramResult r = Wexo(arguments, way.input);
    // Every round writes way.exe again, so the test stops here on a failed pack rather than
    // compare the installer left by the round before.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(ReadFile(dir.File("way.exe")) == expected) << "another installer";
  }

  // What a source gives replaces the built-in text; what it leaves out stays English.
  std::vector<std::string> arguments = PackWithoutMessages(in, dir.File("own.exe"));
  arguments.insert(arguments.end(), {"--messages", dir.Write("own.txt", AsBytes("PromptText=Los? %1\n"))});
  ASSERT_EQ(Wexo(arguments).status, 0);
  const ProgramResult info = Wexo({"info", "--json", dir.File("own.exe")});
  // The marker is stored as %1, not filled with the title Texts while packing; the loader fills it
  // when it shows the prompt.
  EXPECT_NE(info.out.find("\"PromptText\": {\"id\": 114, \"text\": \"Los? %1\"}"), std::string::npos)
      << info.out;
  EXPECT_NE(info.out.find("\"PromptCaption\": {\"id\": 110, \"text\": \"Setup\"}"), std::string::npos);

  // The empty first line still counts, which puts the faulty one at 2, and the error says standard
  // input where a path would stand.
  const ProgramResult bad = Wexo({"pack", "--stub", in.stub, "--setup", in.setup, "--title", "T",
                                  "--messages", "-", "-o", dir.File("bad.exe")},
                                 dir.Write("bad.txt", AsBytes("\nno equals sign\n")));
  EXPECT_EQ(bad.status, 3);
  EXPECT_EQ(bad.err, "wexo pack: standard input:2: the line is not ID=text\n");
}

TEST(PackTextsTest, ATextWhoseBoxTheLoaderWouldCutIsRefusedWithItsLength) {
  const std::string c255(255, 'c'), c256(256, 'c');
  std::string kanji128;  // 128 characters, 384 bytes in UTF-8, 256 in code page 932
  // Each round appends one character of three UTF-8 bytes. Neither the 128 characters nor the 384
  // bytes appear in the expected error, only 256, so the length has to be measured after
  // conversion to the code page.
  for (int i = 0; i < 128; ++i) kanji128 += "\xE6\x97\xA5";
  const std::string tail =
      " bytes long in code page 1252; the loader's box shows at most 255, so it would be cut";
  // The prompt is measured with the title put in for each %1. "Install %1?" has 9 bytes of its
  // own, so a title of 246 gives 255 and one of 247 gives 256; "%1 %1" with a title of 128 gives
  // 128 + 1 + 128 = 257. After %%1 come 252 more bytes, at most 255 together, and the title of 300
  // would push that far over the limit if it were put in there.
  const struct {
    const char* name;
    std::string source;
    std::string title;
    std::vector<std::string> options;
    std::string refusal;  // empty: it packs; otherwise the error after "wexo pack: SOURCE:1: "
  } kCases[] = {
      {"a caption of 255 fits", "ErrorCaption=" + c255, "T", {}, ""},
      {"error caption of 256", "ErrorCaption=" + c256, "T", {}, "ErrorCaption (62) is 256" + tail},
      {"prompt caption of 256", "PromptCaption=" + c256, "T", {}, "PromptCaption (110) is 256" + tail},
      {"temp file text of 256", "TempFileFailed=" + c256, "T", {}, "TempFileFailed (86) is 256" + tail},
      {"launch text of 256", "LaunchFailed=" + c256, "T", {}, "LaunchFailed (87) is 256" + tail},
      {"damaged text of 300",
       "FilesDamaged=" + std::string(300, 'd'),
       "T",
       {},
       "FilesDamaged (111) is 300" + tail},
      {"the prompt with its title just fits", "PromptText=Install %1?", std::string(246, 't'), {}, ""},
      {"the prompt with its title one too long",
       "PromptText=Install %1?",
       std::string(247, 't'),
       {},
       "PromptText (114) with the setup title (247 bytes) in %1 is 256" + tail},
      {"a title the loader would itself cut to 255",
       "PromptText=%1",
       std::string(256, 't'),
       {},
       "PromptText (114) with the setup title (256 bytes) in %1 is 256" + tail},
      {"the title twice",
       "PromptText=%1 %1",
       std::string(128, 't'),
       {},
       "PromptText (114) with the setup title (128 bytes) in %1 is 257" + tail},
      {"%%1 is no place for the title",
       "PromptText=%%1" + std::string(252, 'x'),
       std::string(300, 't'),
       {},
       ""},
      {"a prompt without %1 and a long title", "PromptText=Go on?", std::string(300, 't'), {}, ""},
      {"128 characters are 256 bytes in code page 932",
       "ErrorCaption=" + kanji128,
       "T",
       {"--codepage", "932"},
       "ErrorCaption (62) is 256 bytes long in code page 932; the loader's box shows at most 255, so it "
       "would be "
       "cut"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new directory each round, so that an out.exe found after a refusal can only come from that
    // round.
    const TempDir dir;
    const PackFiles in = PackFiles::Write(dir);
    const std::string source = dir.Write("texts.txt", AsBytes(c.source + "\n"));
    std::vector<std::string> arguments = {
        "pack", "--stub",  in.stub, "--setup", in.setup,           "--messages",
        source, "--title", c.title, "-o",      dir.File("out.exe")};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProgramResult r = Wexo(arguments);
    if (c.refusal.empty()) {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
    } else {
      EXPECT_EQ(r.status, 3);
      EXPECT_EQ(r.err, "wexo pack: " + source + ":1: " + c.refusal + "\n");
      EXPECT_FALSE(std::filesystem::exists(dir.File("out.exe")));
    }
  }
}

TEST(PackTextsTest, WarningsComeOnlyForASourceThatPacksAndNoneForAnError) {
  const struct {
    const char* name;
    std::string source;
    std::string warnings;  // {s} stands for the source's path
    int status = 0;
  } kCases[] = {
      {"blanks around '='", "PromptCaption = Setup\n",
       "{s}:1: the text of message 110 (PromptCaption) begins with a blank, which stays part of the text\n"},
      {"a blank at the end of the title", "Title=Hello \n",
       "{s}:1: the text of Title ends with a blank, which stays part of the text\n"},
      {"a marker the prompt does not fill", "PromptText=Install %1 into %2?\n",
       "{s}:1: PromptText (114) uses %2, which no value fills (the loader fills %1 with the setup title "
       "only); "
       "the prompt shows it as it stands\n"},
      {"a marker in a text the loader never fills", "\nLaunchFailed=%1 cannot start\n",
       "{s}:2: LaunchFailed (87) holds %1, which no value fills (the loader fills no %n in this message); "
       "the "
       "box shows it as it stands\n"},
      {"%% and %0 are no markers", "PromptText=100%% sure? %0 %1\nErrorCaption=50% off\n", ""},
      {"an empty loader message", "FilesDamaged=\n",
       "{s}:1: the loader's message FilesDamaged (111) is empty; the loader would show an empty text\n"},
      {"an error after lines that would warn",
       "ErrorCaption=\nPromptCaption= x\nPromptText=%2\n12=\xD0\xA4\n",
       "wexo pack: {s}:4: the character U+0424 '\xD0\xA4' cannot be written in code page 1252\n", 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    const PackFiles in = PackFiles::Write(dir);
    const std::string source = dir.Write("texts.txt", AsBytes(c.source));
    const ProgramResult r = Wexo({"pack", "--stub", in.stub, "--setup", in.setup, "--messages", source,
                                  "--title", "T", "-o", dir.File("out.exe")});
    EXPECT_EQ(r.status, c.status);
    std::string expected;
    // Cuts the expected text into lines to put the warning prefix before each one; the error row
    // already carries its own "wexo pack: " and goes through unchanged. Each piece keeps its
    // newline, so a row has to end in one or be empty: without it npos + 1 wraps to 0, the piece
    // is empty and the loop never advances.
    for (std::string_view rest = c.warnings; !rest.empty();) {
      const std::string line(rest.substr(0, rest.find('\n') + 1));
      expected += (c.status == 0 ? "wexo: warning: " : "") + line;
      rest.remove_prefix(line.size());
    }
    for (std::size_t at; (at = expected.find("{s}")) != std::string::npos;) expected.replace(at, 3, source);
    EXPECT_EQ(r.err, expected);
    EXPECT_EQ(r.status == 0, r.out.starts_with("wrote ")) << r.out;
  }
}

TEST(PackTextsTest, AnOutputThatIsOneOfTheInputsIsRefusedAndTheInputKept) {
  const struct {
    const char* name;
    std::function<std::string(const TempDir&, const PackFiles&)> output;  // makes the output path
    std::string input;                                                    // standard input
    std::string what;                                                     // the input it is
  } kCases[] = {
      {"the setup program by its name", [](const TempDir&, const PackFiles& in) { return in.setup; },
       "/dev/null", "the setup program (--setup)"},
      {"the stub by another spelling",
       [](const TempDir& dir, const PackFiles&) { return (dir.Path() / "." / "stub.exe").string(); },
       "/dev/null", "the stub (--stub)"},
      {"a symbolic link to the setup program",
       [](const TempDir& dir, const PackFiles& in) {
         std::filesystem::create_symlink(in.setup, dir.File("link.exe"));
         return dir.File("link.exe");
       },
       "/dev/null", "the setup program (--setup)"},
      {"a hard link to the installation data",
       [](const TempDir& dir, const PackFiles& in) {
         std::filesystem::create_hard_link(in.installationData, dir.File("hard.exe"));
         return dir.File("hard.exe");
       },
       "/dev/null", "the installation data (--installation-data)"},
      {"the file standard input reads the messages from",
       [](const TempDir&, const PackFiles& in) { return in.messages; }, "{messages}",
       "the messages source (--messages)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Wine answers GetFileInformationByHandle on a standard input redirected from a host file with
    // ERROR_INVALID_HANDLE, so under Wine that input has no identity to compare (measured here).
    if (TestingWindowsBuild() &&
        std::string_view(c.name) == "the file standard input reads the messages from")
      continue;
    const TempDir dir;
    const PackFiles in = PackFiles::Write(dir);
    const std::string out = c.output(dir, in);
    const std::string input = c.input == "{messages}" ? in.messages : c.input;
    const std::string before = ReadFile(out);
    const auto entries = dir.Entries();
    const ProgramResult r = Wexo({"pack", "--stub", in.stub, "--setup", in.setup, "--messages",
                                  input == "/dev/null" ? in.messages : "-", "--installation-data",
                                  in.installationData, "--title", "T", "-o", out},
                                 input);
    EXPECT_EQ(r.status, 3);
    const std::string where = input == "/dev/null" ? "" : "standard input";
    EXPECT_TRUE(r.err.starts_with("wexo pack: " + out + ": is the same file as " + c.what + " (")) << r.err;
    EXPECT_NE(r.err.find("); writing it would replace an input, so choose another output\n"),
              std::string::npos);
    EXPECT_TRUE(ReadFile(out) == before) << "the input was changed";
    EXPECT_EQ(dir.Entries().size(), entries.size());
  }

  const TempDir dir;
  const PackFiles in = PackFiles::Write(dir);
  const ProgramResult r = Wexo(PackWithoutMessages(in, "-"));
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(
      r.err.starts_with("wexo pack: -o - is refused: an installer needs a seekable file, which standard "
                        "output is not; give a file name\n"))
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.File("-")));
}

}  // namespace
}  // namespace wexo::test
