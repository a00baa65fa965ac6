// When the suite runs against wexo.exe: the Windows build writes the host build's installers byte for
// byte and prints the same reports of them.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/wexo_fixture.h"
#include "support/folder_fixture.h"

namespace wexo::test {
namespace {

// Starts the host binary by its fixed path, not through WexoCommand, so WEXO_TOOL has no effect
// here and the result can serve as the reference for what Wexo returns.
ProgramResult HostWexo(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), WexoPath());
  return RunProgram(arguments);
}

TEST(WindowsBuildTest, InstallersAndReportsAreTheHostBuildsByteForByte) {
  if (!TestingWindowsBuild()) GTEST_SKIP() << "runs when WEXO_TOOL names wexo.exe";
  const TempDir dir;
  const PackFiles in = PackFiles::Write(dir);
  // Large enough for several deflate pieces on several threads.
  const std::string bigSetup = dir.Write("big-setup.exe", PackFiles::SetupProgram((3u << 20) + 12345));
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::string setup;
  } kCases[] = {
      {"every part",
       {"--title", "Every part", "--setup-data", in.setupData, "--installation-data", in.installationData},
       in.setup},
      {"a setup program of several pieces", {"--title", "Big", "--skip-prompt"}, bigSetup},
      {"a multi-byte code page",
       {"--title", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", "--codepage", "932"},
       in.setup},
      {"a single-byte code page", {"--title", "\xC3\x84pfel \xE2\x82\xAC", "--codepage", "1252"}, in.setup},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> windows = in.PackArguments(dir.File("windows.exe"));
    std::vector<std::string> host = in.PackArguments(dir.File("host.exe"));
    for (std::vector<std::string>* arguments : {&windows, &host}) {
      (*arguments)[4] = c.setup;  // --setup
      arguments->insert(arguments->end(), c.options.begin(), c.options.end());
    }
    const ProgramResult byWindows = Wexo(windows), byHost = HostWexo(host);
    ASSERT_EQ(byWindows.status, 0) << byWindows.err;
    ASSERT_EQ(byHost.status, 0) << byHost.err;
    EXPECT_TRUE(ReadFile(dir.File("windows.exe")) == ReadFile(dir.File("host.exe")));
    for (const std::vector<std::string>& report :
         {std::vector<std::string>{"info", dir.File("host.exe")},
          std::vector<std::string>{"info", "--json", dir.File("host.exe")},
          std::vector<std::string>{"verify", dir.File("host.exe")}}) {
      SCOPED_TRACE(report.front() + " " + report[1]);
      const ProgramResult shownByWindows = Wexo(report), shownByHost = HostWexo(report);
      EXPECT_EQ(shownByWindows.status, shownByHost.status);
      EXPECT_EQ(shownByWindows.out, shownByHost.out);
      EXPECT_EQ(shownByWindows.err, shownByHost.err);
    }
  }
}

// Both builds compress with LZMA2, zstd and zlib from the one pinned source each at the same settings,
// one run per thread: a folder of text, pattern bytes and an executable (wexo.exe itself, through the
// x86 filter) packs to the same installer at each level.
TEST(WindowsBuildTest, AFolderPacksToTheHostBuildsBytesAtEveryLevel) {
  if (!TestingWindowsBuild()) GTEST_SKIP() << "runs when WEXO_TOOL names wexo.exe";
  namespace fs = std::filesystem;
  const TempDir dir;
  const PackFiles in = PackFiles::Write(dir);
  const fs::path folder = dir.Path() / "app";
  for (int i = 0; i < 40; ++i)
    PutFile(folder / "docs" / ("page" + std::to_string(i) + ".txt"),
            std::string(static_cast<std::size_t>(300 + 7 * i), static_cast<char>('a' + i % 26)));
  PutFile(folder / "data.bin", PatternBytes((3u << 20) + 777, 9));
  fs::create_directories(folder / "bin");
  fs::copy_file(WexoCommand().back(), folder / "bin" / "wexo.exe");
  for (const char* level : {"default", "max", "zstd", "deflate"}) {
    SCOPED_TRACE(level);
    std::vector<std::string> windows = in.PackArguments(dir.File("windows.exe"));
    std::vector<std::string> host = in.PackArguments(dir.File("host.exe"));
    for (std::vector<std::string>* arguments : {&windows, &host})
      arguments->insert(arguments->end(),
                        {"--title", "Folder", "--files", folder.string(), "--compression", level, "--quiet"});
    const ProgramResult byWindows = Wexo(windows), byHost = HostWexo(host);
    ASSERT_EQ(byWindows.status, 0) << byWindows.err;
    ASSERT_EQ(byHost.status, 0) << byHost.err;
    EXPECT_TRUE(ReadFile(dir.File("windows.exe")) == ReadFile(dir.File("host.exe")));
    EXPECT_EQ(HostWexo({"verify", dir.File("windows.exe")}).status, 0);
    EXPECT_EQ(Wexo({"verify", dir.File("host.exe")}).status, 0);
  }
}

}  // namespace
}  // namespace wexo::test
