// The messages source: the forms people write that mean the same texts give the same installer,
// and what a source lacks or cannot say is reported with its line.
#include <gtest/gtest.h>

#include "cli/wexo_fixture.h"

namespace wexo::test {
namespace {

// Packs one messages source through the command line tool. The source is written after
// PackFiles::Write so that it is the messages.txt the run reads. The title comes from the command
// line, so a source needs no Title= line. The exit status is not checked here: callers compare it
// themselves, since some sources are meant to be refused.
ProgramResult PackSource(const TempDir& dir, const std::string& source, const std::string& out) {
  const PackFiles in = PackFiles::Write(dir);
  dir.Write("messages.txt", AsBytes(source));
  std::vector<std::string> arguments = in.PackArguments(dir.File(out));
  arguments.insert(arguments.end(), {"--title", "Forms"});
  return Wexo(arguments);
}

TEST(MessagesSourceTest, FormsThatMeanTheSameTextsGiveTheSameInstaller) {
  // The doubled backslash puts a backslash and a t into the source, not a tab. The form with ids
  // by number has a real tab byte there, so equal installers show that both spellings mean the
  // same text.
  const std::string plain = LoaderMessagesSource() + "7=Tab\\there\n";
  std::string crlf;
  for (const char c : plain) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  // Each form must give the same bytes as plain. The one with empty texts adds ids 8 and 147 with
  // nothing after the equals sign, which must equal leaving them out.
  const struct {
    const char* name;
    std::string source;
  } kForms[] = {
      {"Windows line ends", crlf},
      {"byte order mark", "\xEF\xBB\xBF" + plain},
      {"blank lines, comments and blanks around the id",
       "\n  # a note\n\t\n" + LoaderMessagesSource() + "  7 \t=Tab\\there\n"},
      {"ids by number", "62=" + std::string(text::kErrorCaption) + "\n86=" + text::kTempFileFailed +
                            "\n87=" + text::kLaunchFailed + "\n110=" + text::kPromptCaption + "\n111=" +
                            text::kFilesDamaged + "\n114=" + text::kPromptText + "\n7=Tab\there\n"},
      {"empty texts given", plain + "8=\n147=\n"},
      {"names in any case",
       "ERRORCAPTION=" + std::string(text::kErrorCaption) + "\ntempfilefailed=" + text::kTempFileFailed +
           "\nLaunchfailed=" + text::kLaunchFailed + "\npromptCaption=" + text::kPromptCaption +
           "\nFILESdamaged=" + text::kFilesDamaged + "\nprompttext=" + text::kPromptText +
           "\n7=Tab\\there\n"},
  };
  // One directory serves all forms: plain.exe is built once as the reference, and form.exe is
  // written anew in each round.
  const TempDir dir;
  ASSERT_EQ(PackSource(dir, plain, "plain.exe").status, 0);
  const std::string expected = ReadFile(dir.File("plain.exe"));
  for (const auto& form : kForms) {
    SCOPED_TRACE(form.name);
    const ProgramResult r = PackSource(dir, form.source, "form.exe");
    // This must stop the test: after a failed pack, form.exe could still be the previous round's
    // file and compare equal.
    ASSERT_EQ(r.status, 0) << r.err;
    // Compared as a bool so that a mismatch does not print two whole binaries.
    EXPECT_TRUE(ReadFile(dir.File("form.exe")) == expected) << "another installer";
  }
}

TEST(MessagesSourceTest, LinesItCannotTakeAreNamedAndMissingLoaderMessagesWarned) {
  const struct {
    const char* name;
    std::string source;  // the loader's messages take lines 1 to 7
    int status;
    // For a refusal this starts at the file name, and the loop puts the program name and directory
    // before it; a warning is given whole, with {messages} for the path.
    std::string err;
  } kCases[] = {
      {"unknown escape", LoaderMessagesSource() + "9=50\\% off\n", 3,
       "messages.txt:8: unknown escape \\% (write \\\\ for a backslash)\n"},
      {"lone backslash at the end", LoaderMessagesSource() + "9=C:\\\n", 3,
       "messages.txt:8: the line ends in a lone backslash (write \\\\ for a backslash)\n"},
      {"malformed UTF-8", LoaderMessagesSource() + "9=caf\xE9\n", 3,
       "messages.txt:8: the line is not valid UTF-8 (byte 0xE9)\n"},
      {"setting given twice, in another case", LoaderMessagesSource() + "Title=a\ntitle=b\n", 3,
       "messages.txt:9: Title is given twice (first on line 8)\n"},
      {"a misspelt message name", LoaderMessagesSource() + "ErrorCaptoin=x\n", 3,
       "messages.txt:8: unknown message id or setting \"ErrorCaptoin\" (did you mean ErrorCaption?)\n"},
      {"a misspelt setting", LoaderMessagesSource() + "Code Page=1251\n", 3,
       "messages.txt:8: unknown message id or setting \"Code Page\" (did you mean CodePage?)\n"},
      {"equally near to several: no guess", LoaderMessagesSource() + "SummaryText7=x\n", 3,
       "messages.txt:8: unknown message id or setting \"SummaryText7\"\n"},
      {"bad setting value", LoaderMessagesSource() + "SkipPrompt=maybe\n", 3,
       "messages.txt:8: SkipPrompt takes yes, no, true, false, 1 or 0\n"},
      {"fixed summary bytes with a letter past F",
       LoaderMessagesSource() + "SummaryFixed=" + std::string(104, '0') + "0G\n", 3,
       "messages.txt:8: SummaryFixed takes 53 bytes as 106 hex digits\n"},
      {"unsupported code page", LoaderMessagesSource() + "CodePage=65001\n", 3,
       "messages.txt:8: code page \"65001\" is not supported; use 874, 1250 to 1258 (single-byte), 932, 936, "
       "949 and 950 "
       "(multi-byte)\n"},
      {"a loader message left empty", LoaderMessagesSource(""), 0,
       "wexo: warning: {messages}:6: the loader's message FilesDamaged (111) is empty; the loader would show "
       "an empty text\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    const ProgramResult r = PackSource(dir, c.source, "out.exe");
    EXPECT_EQ(r.status, c.status);
    std::string expected = c.err;
    const std::size_t at = expected.find("{messages}");
    // 10 is the length of "{messages}".
    if (at != std::string::npos) expected.replace(at, 10, dir.File("messages.txt"));
    // The directory path has to end in its separator here, as the expected text goes on directly
    // with "messages.txt:8: ...".
    if (c.status != 0) expected = "wexo pack: " + dir.File("") + expected;
    // The whole of standard error is compared, so an extra warning or a missing line end fails the
    // case too.
    EXPECT_EQ(r.err, expected);
  }
}

}  // namespace
}  // namespace wexo::test
