// wexo pack refuses what the loader could not take, with a message that names the file and the
// reason, and leaves no output and no temporary file behind.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>

#include "cli/wexo_fixture.h"

namespace wexo::test {
namespace {

// The inputs of one refusal, to be changed by a case.
struct Inputs {
  const TempDir& dir;
  PackFiles files;
  std::vector<std::string> options;
};

void WriteSource(Inputs& in, const std::string& source) { in.dir.Write("messages.txt", AsBytes(source)); }

struct Refusal {
  const char* name;
  std::function<void(Inputs&)> change;
  int status;
  std::string message;  // the first line on standard error; {stub}, {setup}, {messages}, {out}, {disk} stand
                        // for the paths
};

std::string Expand(std::string text, const Inputs& in, const std::string& out) {
  const std::pair<const char*, std::string> names[] = {{"{stub}", in.files.stub},
                                                       {"{setup}", in.files.setup},
                                                       {"{messages}", in.files.messages},
                                                       {"{out}", out},
                                                       {"{disk}", in.files.installationData}};
  for (const auto& [name, value] : names) {
    for (std::size_t at; (at = text.find(name)) != std::string::npos;)
      text.replace(at, std::string(name).size(), value);
  }
  return text;
}

TEST(PackRefusalTest, EachRefusalNamesTheFileAndTheReasonAndLeavesNothingBehind) {
  const std::string loader = LoaderMessagesSource();
  const Refusal kRefusals[] = {
      {"stub is no MZ file",
       [](Inputs& in) {
         in.dir.Write("stub.exe", AsBytes("ZM not an executable at all, but long enough to be one"));
       },
       3, "wexo pack: {stub}: the stub is not an MZ executable (it does not start with \"MZ\")"},
      {"stub too short", [](Inputs& in) { in.dir.Write("stub.exe", AsBytes("MZ short")); }, 3,
       "wexo pack: {stub}: the stub is too short for an MZ header (8 bytes, at least 64 needed)"},
      {"stub bytes 0x30..0x3B in use",
       [](Inputs& in) {
         Bytes stub = TinyStub();
         stub[0x3B] = 1;
         in.dir.Write("stub.exe", stub);
       },
       3,
       "wexo pack: {stub}: the stub's bytes 0x30 to 0x3B are not zero, where the loader keeps its payload "
       "marker: this is no Wexo stub"},
      {"stub already carries a payload",
       [](Inputs& in) { in.dir.Write("stub.exe", InstallerFixture().Build()); }, 3,
       "wexo pack: {stub}: the stub already carries a payload (its bytes 0x30 to 0x3B hold a payload "
       "marker); pack the bare "
       "stub, which 'wexo extract --stub' recovers from an installer"},
      {"setup program missing", [](Inputs& in) { std::filesystem::remove(in.files.setup); }, 3,
       "wexo pack: {setup}: cannot read it: No such file or directory"},
      {"setup program unreadable",
       [](Inputs& in) {
         std::filesystem::remove(in.files.setup);
         std::filesystem::create_directory(in.files.setup);
       },
       3, "wexo pack: {setup}: is a directory, not a file"},
      {"setup program too large",
       [](Inputs& in) { ASSERT_EQ(::truncate(in.files.setup.c_str(), std::int64_t{1} << 31), 0); }, 3,
       "wexo pack: {setup}: the setup program is 2147483648 bytes; the loader takes at most 2147483647"},
      {"message id out of range",
       [&loader](Inputs& in) { WriteSource(in, loader + "147=last\n148=too far\n"); }, 3,
       "wexo pack: {messages}:9: message id 148 is out of range (0 to 147)"},
      {"message given twice by name and by id",
       [&loader](Inputs& in) { WriteSource(in, loader + "\n114=again\n"); }, 3,
       "wexo pack: {messages}:9: message 114 (PromptText) is given twice (first on line 7)"},
      {"unknown message name", [&loader](Inputs& in) { WriteSource(in, loader + "PromptTitle=x\n"); }, 3,
       "wexo pack: {messages}:8: unknown message id or setting \"PromptTitle\""},
      {"line without an id", [&loader](Inputs& in) { WriteSource(in, loader + "just text\n"); }, 3,
       "wexo pack: {messages}:8: the line is not ID=text"},
      {"unmappable character in a message",
       [&loader](Inputs& in) { WriteSource(in, loader + "12=\xD0\xA4\xD0\xB0\xD0\xB9\xD0\xBB\n"); }, 3,
       "wexo pack: {messages}:8: the character U+0424 '\xD0\xA4' cannot be written in code page 1252"},
      {"unmappable character in the title",
       [](Inputs& in) {
         in.options = {"--title", "Setup \xE4\xB8\xAD"};
       },
       3, "wexo pack: --title: the character U+4E2D '\xE4\xB8\xAD' cannot be written in code page 1252"},
      {"messages file too large",
       [&loader](Inputs& in) {
         std::string source = loader;
         for (int id = 0; id < 17; ++id) source += std::to_string(id) + "=" + std::string(4000, 'x') + "\n";
         WriteSource(in, source);
       },
       3,
       "wexo pack: {messages}: the messages file would be 69088 bytes, more than the 65528 the loader takes"},
      // One text past the 16-bit entry size: the size the file would have, not one past the limit.
      {"message too long for its entry",
       [&loader](Inputs& in) { WriteSource(in, loader + "12=" + std::string(70000, 'x') + "\n"); }, 3,
       "wexo pack: {messages}: the messages file would be 71088 bytes, more than the 65528 the loader takes"},
      {"summary record too large",
       [](Inputs& in) {
         in.options = {"--title", std::string(65500, 't')};
       },
       3,
       "wexo pack: --title: the summary record (the title and the summary texts) would be 65581 bytes, more "
       "than the 65535 a "
       "record may hold"},
      {"installer too large",
       [](Inputs& in) {
         // A sparse file: the size is refused before anything is read.
         ASSERT_EQ(::truncate(in.files.installationData.c_str(), std::int64_t{1} << 31), 0);
         in.options.insert(in.options.end(), {"--disk-data", in.files.installationData});
       },
       3,
       "wexo pack: {out}: the installer would be at least 2147483791 bytes (the stub and the installation "
       "data alone), more than "
       "the 2147483647 (2^31 - 1) the loader can address"},
      {"unsupported code page",
       [](Inputs& in) {
         in.options.insert(in.options.end(), {"--codepage", "1200"});
       },
       2,
       "wexo pack: --codepage 1200 is not supported; use 874, 1250 to 1258 (single-byte), 932, 936, 949 and "
       "950 (multi-byte)"},
      {"no title anywhere", [](Inputs& in) { in.options.clear(); }, 2,
       "wexo pack: --title is missing (or give the title in a Title= line of the messages source)"},
  };
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.name);
    // A Windows command line holds at most 32767 characters: that title cannot reach the tool.
    if (TestingWindowsBuild() && std::string_view(r.name) == "summary record too large") continue;
    const TempDir dir;
    Inputs in{dir, PackFiles::Write(dir), {"--title", "Title"}};
    r.change(in);
    const auto before = dir.Entries();
    const std::string out = dir.File("out.exe");
    std::vector<std::string> arguments = in.files.PackArguments(out);
    arguments.insert(arguments.end(), in.options.begin(), in.options.end());

    const ProgramResult result = Wexo(arguments);
    EXPECT_EQ(result.status, r.status);
    EXPECT_EQ(result.err.substr(0, result.err.find('\n')), Expand(r.message, in, out));
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(dir.Entries().size(), before.size()) << "pack left a file behind";
  }
}

// A disk that fills up: the file size limit stands in for it, and pack says which file it could not
// write and leaves neither it nor its temporary file.
TEST(PackRefusalTest, AWriteThatFailsNamesTheOutputAndLeavesNothingBehind) {
  // The failing write comes from a POSIX file size limit, which a Windows program never meets.
  if (TestingWindowsBuild()) GTEST_SKIP() << "a POSIX resource limit stands in for the full disk";
  const TempDir dir;
  PackFiles in = PackFiles::Write(dir);
  // Its compressed stream, about 230 KB, runs past the limit.
  in.setup = dir.Write("setup.exe", PackFiles::SetupProgram(400000));
  std::vector<std::string> arguments = in.PackArguments(dir.File("out.exe"));
  arguments.insert(arguments.end(), {"--title", "T"});
  const auto before = dir.Entries();
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Above what a coverage build's counters need when the child ends, which the limit binds too.
  small.rlim_cur = 128 * 1024;
  // The child inherits both: the limit, and a write past it that fails rather than kills.
  const auto handler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const ProgramResult r = Wexo(arguments);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, handler);
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "wexo pack: " + dir.File("out.exe") + ": cannot write it: File too large\n");
  EXPECT_EQ(dir.Entries(), before) << "pack left a file behind";
}

}  // namespace
}  // namespace wexo::test
