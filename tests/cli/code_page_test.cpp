// The texts of an installer are written in the chosen Windows code page: the loader reads them as
// such, extract and verify turn them back into UTF-8, and a character the code page lacks is refused.
#include "cli/code_page.h"

#include <gtest/gtest.h>

#include "cli/wexo_fixture.h"
#include "messages/messages_file.h"

namespace wexo::test {
namespace {

// One text in two encodings: utf8 is what goes into the tool and must come out again, stored is
// the exact byte sequence expected inside the installer. The lengths differ, as in the 874 row,
// where 12 bytes of UTF-8 are stored as 4.
struct CodePageCase {
  const char* codePage;
  std::string utf8;
  std::string stored;
};

TEST(CodePageTest, TextsAreStoredInTheCodePageAndComeBackInUtf8) {
  const CodePageCase kCases[] = {
      {"1252", "Caf\xC3\xA9 \xE2\x82\xAC", "Caf\xE9 \x80"},
      {"1251", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", "\xCF\xF0\xE8\xE2\xE5\xF2"},
      {"874", "\xE0\xB8\xA0\xE0\xB8\xB2\xE0\xB8\xA9\xE0\xB8\xB2", "\xC0\xD2\xC9\xD2"},
      {"932", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "\x93\xFA\x96\x7B\x8C\xEA"},
      {"936", "\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},
      {"949", "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4", "\xC7\xD1\xB1\xB9\xBE\xEE"},
      {"950", "\xE4\xB8\xAD\xE6\x96\x87", "\xA4\xA4\xA4\xE5"},
  };
  for (const CodePageCase& c : kCases) {
    SCOPED_TRACE(c.codePage);
    const TempDir dir;
    const PackFiles in = PackFiles::Write(dir);
    // Replaces the messages that PackFiles wrote, so it has to come after that call and before the
    // pack.
    dir.Write("messages.txt", AsBytes(LoaderMessagesSource(c.utf8)));
    std::vector<std::string> arguments = in.PackArguments(dir.File("out.exe"));
    // The same text travels two ways, as a message through the file and as the title through the
    // command line, so both conversions are covered.
    arguments.insert(arguments.end(), {"--title", c.utf8, "--codepage", c.codePage});
    const ProgramResult packed = Wexo(arguments);
    ASSERT_EQ(packed.status, 0) << packed.err;

    // The loader's own reader finds the bytes of the code page.
    Bytes installer = ReadBytes(dir.File("out.exe"));
    // The loader's table is state shared by the whole process: MessageText takes an id and no
    // table. It is freed below before the next case loads its own.
    LoadMessageTable(ShortText(dir.File("out.exe")), IndexOf(installer).MessagesOffset);
    EXPECT_EQ(std::string(MessageText(MsgIdFilesDamaged)), c.stored);
    FreeMessageTable();

    const ProgramResult extracted = Wexo({"extract", dir.File("out.exe"), "--messages", dir.File("x.txt")});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    const std::string source = ReadFile(dir.File("x.txt"));
    // The line breaks on both sides make this match a whole line, so text added before or after
    // the value would fail.
    EXPECT_NE(source.find("\nFilesDamaged=" + c.utf8 + "\n"), std::string::npos) << source;
    EXPECT_NE(source.find("\nTitle=" + c.utf8 + "\n"), std::string::npos) << source;
    EXPECT_NE(source.find(std::string("\nCodePage=") + c.codePage + "\n"), std::string::npos) << source;

    // The damaged-payload box shows message 111 with its period; verify prints it readable.
    installer[static_cast<std::size_t>(IndexOf(installer).ExeOffset) + 50] ^= 0xFF;
    dir.Write("damaged.exe", installer);
    const ProgramResult verified = Wexo({"verify", dir.File("damaged.exe")});
    EXPECT_EQ(verified.status, 1) << verified.out << verified.err;
    EXPECT_EQ(verified.out.substr(0, verified.out.find('\n')), c.utf8 + ".") << verified.err;
  }
}

TEST(CodePageTest, ACharacterTheMultiByteCodePageLacksIsRefusedWithItsLine) {
  const TempDir dir;
  const PackFiles in = PackFiles::Write(dir, "# Korean does not fit Japanese\n20=\xE6\x97\xA5\xED\x95\x9C\n");
  std::vector<std::string> arguments = in.PackArguments(dir.File("out.exe"));
  arguments.insert(arguments.end(), {"--title", "T", "--codepage", "932"});
  const ProgramResult r = Wexo(arguments);
  EXPECT_EQ(r.status, 3);
  // The whole error output is compared, so a second message would fail the test too.
  EXPECT_EQ(r.err, "wexo pack: " + in.messages +
                       ":9: the character U+D55C '\xED\x95\x9C' cannot be written in code page 932\n");
}

// Calls the two converters directly, without the tool around them. Offsets in the messages count
// from zero: in "ab" followed by 0x81, the bad byte is at offset 2.
TEST(CodePageTest, ConversionFaultsNameTheCharacterOrByteAndTheCodePage) {
  const struct {
    const char* name;
    bool fromUtf8;  // else into UTF-8
    std::string text;
    unsigned codePage;
    std::string error;
  } kCases[] = {
      {"a character beyond the basic plane", true, "a\xF0\x9F\x98\x80", 1252,
       "the character U+1F600 '\xF0\x9F\x98\x80' cannot be written in code page 1252"},
      {"malformed UTF-8", true, "a\xFF", 1252, "the byte 0xFF is not valid UTF-8"},
      {"a code page the C library lacks", true, "a", 1, "the C library cannot convert between UTF-8 and CP1"},
      {"a byte the code page leaves undefined", false, "ab\x81", 1252,
       "the byte 0x81 at text offset 2 has no character in code page 1252"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    try {
      (void)(c.fromUtf8 ? cli::Utf8ToCodePage(c.text, c.codePage) : cli::CodePageToUtf8(c.text, c.codePage));
      // Reached only when the conversion did not throw, which is a failure in each of these cases.
      ADD_FAILURE() << "converted";
    } catch (const cli::ConversionError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

}  // namespace
}  // namespace wexo::test
