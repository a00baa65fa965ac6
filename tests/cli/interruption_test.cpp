// Tests that a pack ended by a signal leaves neither the output nor its temporary file, whichever
// phase the signal meets.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "wexo_fixture.h"

namespace wexo::test {
namespace {

// The one temporary file in the directory beside the inputs, or an empty path.
std::filesystem::path TempFileIn(const TempDir& dir) {
  for (const auto& entry : std::filesystem::directory_iterator(dir.Path())) {
    if (entry.path().filename().string().starts_with(".out.exe.wexo-")) return entry.path();
  }
  return {};
}

TEST(InterruptionTest, ASignalInAnyPhaseLeavesNoOutputAndNoTemporaryFile) {
  WEXO_SKIP_UNLESS_HOST_BUILD("POSIX signals");
  // Large enough that each phase lasts long enough to be met: the copy of the installation data
  // runs at disk speed, the deflate of the setup program far slower.
  constexpr std::size_t kDiskData = 64u << 20, kSetup = 24u << 20;
  const TempDir dir;
  PackFiles in = PackFiles::Write(dir);
  in.setup = dir.Write("setup.exe", PackFiles::SetupProgram(kSetup));
  in.diskData = dir.Write("disk-data.bin", PatternBytes(kDiskData, 5));
  const std::uint64_t stubSize = std::filesystem::file_size(in.stub);
  const std::vector<std::string> before = dir.Entries();

  enum class Phase { kStart, kCopying, kCompressing };
  const struct {
    const char* name;
    Phase phase;
  } kPhases[] = {{"reading the inputs", Phase::kStart},
                 {"copying the installation data", Phase::kCopying},
                 {"compressing the setup program", Phase::kCompressing}};
  for (const int signal : {SIGINT, SIGTERM}) {
    for (const auto& p : kPhases) {
      SCOPED_TRACE(std::string(p.name) + ", signal " + std::to_string(signal));
      std::vector<std::string> arguments = in.PackArguments(dir.File("out.exe"));
      arguments.insert(arguments.begin(), WexoPath());
      arguments.insert(arguments.end(), {"--title", "T", "--disk-data", in.diskData, "--quiet"});
      std::vector<char*> argv;
      for (std::string& a : arguments) argv.push_back(a.data());
      argv.push_back(nullptr);
      pid_t pid = 0;
      ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);

      // The child is stopped while the phase is checked, so the signal lands where it was seen.
      std::uint64_t seen = 0;
      bool met = p.phase == Phase::kStart;
      while (!met) {
        const std::filesystem::path temp = TempFileIn(dir);
        std::error_code error;
        const std::uint64_t size = temp.empty() ? 0 : std::filesystem::file_size(temp, error);
        if (!temp.empty() && !error) {
          ::kill(pid, SIGSTOP);
          seen = std::filesystem::file_size(temp, error);
          met = !error &&
                (p.phase == Phase::kCopying ? seen < stubSize + kDiskData : seen > stubSize + kDiskData);
          if (!met) ::kill(pid, SIGCONT);
          if (p.phase == Phase::kCopying && !met) break;
        }
        int status = 0;
        if (!met && ::waitpid(pid, &status, WNOHANG) == pid) FAIL() << "the pack ended before the phase";
        if (!met && size == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      ::kill(pid, signal);
      ::kill(pid, SIGCONT);
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
      EXPECT_TRUE(met) << "the copy was over before it could be met (seen " << seen << " bytes)";
      EXPECT_EQ(dir.Entries(), before);
    }
  }
}

}  // namespace
}  // namespace wexo::test
