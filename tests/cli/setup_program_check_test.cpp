// wexo pack takes only a Windows program as the setup program, naming what is wrong with anything
// else, and warns (--strict: refuses) of a 64-bit one in an installer that 32-bit Windows would
// start and of one that imports a DLL by name which is no system one.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/wexo_fixture.h"
#include "support/pe_image_writer.h"

namespace wexo::test {
namespace {

// Takes the image by value, so one valid image can serve for several edits without them adding up.
// The offset is not checked: both bytes at it must lie inside the image.
Bytes Edited(Bytes image, std::size_t at, std::uint16_t value) {
  StoreU16LE(image.data() + at, value);
  return image;
}

// Each case breaks one thing, so the reason it expects can be traced to that change.
TEST(SetupProgramCheckTest, AnythingButAWindowsProgramIsRefusedNamingWhatIsWrong) {
  const TempDir dir;
  const PackFiles in = PackFiles::Write(dir);
  const Bytes pe = WriteMinimalPe32Image();
  // The COFF header is at 0x40: characteristics at 0x56; the optional header's subsystem at 0x58 + 68.
  const Bytes elf = {0x7F, 'E', 'L', 'F', 2, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0x3E, 0};
  // The edits start from a valid image. Characteristics 0x0100 lack the executable bit 0x0002,
  // while 0x2102 has it and adds the DLL bit 0x2000. Cutting at 0x60 leaves 8 bytes of the
  // optional header, which begins at 0x58; cutting at 0x300 keeps the headers but not all of
  // .text.
  const struct {
    const char* name;
    Bytes program;
    std::string reason;
  } kCases[] = {
      {"a text file", Bytes{'s', 'e', 't', 'u', 'p', '\n'},
       "is not a Windows program: it does not start with \"MZ\""},
      {"an empty file", Bytes{}, "is not a Windows program: it does not start with \"MZ\""},
      {"a Linux program", elf, "is not a Windows program: it does not start with \"MZ\""},
      {"an MS-DOS program", TinyStub(),
       "is not a Windows program: it has an MZ header but no PE header (an MS-DOS program or no program at "
       "all)"},
      {"cut short", Bytes(pe.begin(), pe.begin() + 0x300),
       "is not a Windows program: its section .text lies past the end of the file (the file is cut short)"},
      {"headers cut short", Bytes(pe.begin(), pe.begin() + 0x60),
       "is not a Windows program: the file ends inside"},
      {"not marked executable", Edited(pe, 0x56, 0x0100),
       "is not a Windows program: its PE header does not mark it executable"},
      {"a DLL", Edited(pe, 0x56, 0x2102), "is a DLL, not a program"},
      {"a driver", Edited(pe, 0x58 + 68, 1), "is not a Windows program: its subsystem is 1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string program = dir.Write("program.exe", c.program);
    std::vector<std::string> arguments = in.PackArguments(dir.File("out.exe"));
    // Index 4 is the value after --setup in the list that PackArguments builds; a change of order
    // there would make this replace another argument.
    arguments[4] = program;
    arguments.insert(arguments.end(), {"--title", "T"});
    const ProgramResult r = Wexo(arguments);
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(r.err.starts_with("wexo pack: " + program + ": the setup program " + c.reason)) << r.err;
    // No case may create out.exe, so it needs no removal between them; a file left by one case
    // would fail the later ones too.
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.exe")));
  }
}

TEST(SetupProgramCheckTest, A64BitSetupProgramInAnX86InstallerIsPackedWithAWarning) {
  const TempDir dir;
  PackFiles in = PackFiles::Write(dir);
  const std::string x86 = dir.Write("x86.exe", WriteMinimalPe32Image());
  // 0x8664 is the PE machine value for x64, and 0xAA64 on the next line the one for ARM64; the
  // call without arguments gives the x86 image.
  const std::string x64 = dir.Write("x64.exe", WriteMinimalPe32Image(false, 0x8664));
  const std::string arm64 = dir.Write("arm64.exe", WriteMinimalPe32Image(false, 0xAA64));
  const std::string warning = ": the setup program is an ";
  // Only an x86 stub with a 64-bit setup program draws the warning. The reverse, an x64 stub with
  // an x86 program, is silent, and --quiet drops the warning without changing the status.
  const struct {
    std::string stub, setup;
    std::vector<std::string> extra;
    std::string expected;  // on standard error
  } kCases[] = {
      {x86,
       x64,
       {},
       "wexo: warning: " + x64 + warning +
           "x64 program in an x86 installer: it cannot start on 32-bit Windows\n"},
      {x86,
       arm64,
       {},
       "wexo: warning: " + arm64 + warning +
           "ARM64 program in an x86 installer: it cannot start on 32-bit Windows\n"},
      {x86, x64, {"--quiet"}, ""},
      {x64, x64, {}, ""},
      {x64, x86, {}, ""},
      {x86, x86, {}, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.stub + " " + c.setup);
    in.stub = c.stub;
    std::vector<std::string> arguments = in.PackArguments(dir.File("out.exe"));
    arguments[4] = c.setup;
    arguments.insert(arguments.end(), {"--title", "T"});
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    const ProgramResult r = Wexo(arguments);
    EXPECT_EQ(r.status, 0) << r.err;
    // Compares the whole of standard error, so the pairs that expect "" also prove that nothing
    // else is reported.
    EXPECT_EQ(r.err, c.expected);
  }
}

TEST(SetupProgramCheckTest, ASetupProgramThatImportsANonSystemDllIsWarnedOfAndRefusedWhenStrict) {
  const TempDir dir;
  const PackFiles in = PackFiles::Write(dir);
  // Shared by the warning and the refusal, which differ only in their beginning and in the
  // "(--strict)" at the end.
  const std::string tail =
      ", which is no system DLL: the loader starts it alone in a private folder, where that DLL is not, and "
      "the system would search for it elsewhere (link it statically, or load it by its System32 path)";
  // Names are matched without regard to case, and delay-loaded DLLs count like ordinary imports. A
  // DLL imported twice is named once, at its first place, so libwinpthread-1.dll stands before
  // bcrypt.dll.
  const struct {
    const char* name;
    std::vector<std::string> imports, delayed;
    std::string stray;  // "" when every name is a system DLL's
  } kCases[] = {
      {"KERNEL32 and KnownDLLs, any case",
       {"KERNEL32.dll", "user32.DLL", "msvcrt.dll", "SHELL32.dll"},
       {},
       ""},
      {"API sets and NTDLL",
       {"api-ms-win-core-synch-l1-2-0.dll", "ntdll.dll"},
       {"ext-ms-win-gdi-draw-l1-1-0.dll"},
       ""},
      // The mingw build of zlib from the CMake package, and a DLL that lies beside programs.
      {"zlib1 beside KERNEL32", {"KERNEL32.dll", "zlib1.dll"}, {}, "zlib1.dll"},
      {"two, named once each",
       {"libwinpthread-1.dll", "bcrypt.dll", "libwinpthread-1.dll"},
       {},
       "libwinpthread-1.dll, bcrypt.dll"},
      {"only delay-loaded", {"KERNEL32.dll"}, {"version.dll"}, "version.dll"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    for (const bool strict : {false, true}) {
      // A fresh image for each pass, because SetImportedDlls changes the one it is given.
      Bytes image = WriteMinimalPe32Image();
      SetImportedDlls(image, c.imports, c.delayed);
      const std::string program = dir.Write("setup.exe", image);
      std::vector<std::string> arguments = in.PackArguments(dir.File("out.exe"));
      arguments[4] = program;
      arguments.insert(arguments.end(), {"--title", "T"});
      if (strict) arguments.push_back("--strict");
      // The pass without --strict leaves an installer behind; unless it is removed, the strict
      // pass would find it and seem to have written one.
      std::filesystem::remove(dir.File("out.exe"));
      const ProgramResult r = Wexo(arguments);
      // With system DLLs only, both passes must succeed in silence, so --strict by itself refuses
      // nothing.
      if (c.stray.empty()) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
      } else if (!strict) {
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err,
                  "wexo: warning: " + program + ": the setup program imports " + c.stray + tail + "\n");
      } else {
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, "wexo pack: " + program + ": the setup program imports " + c.stray + tail +
                             " (--strict)\n");
        EXPECT_FALSE(std::filesystem::exists(dir.File("out.exe")));
      }
    }
  }
}

}  // namespace
}  // namespace wexo::test
