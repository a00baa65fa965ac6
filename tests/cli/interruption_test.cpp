// Tests that a pack ended by a signal leaves neither the output nor its temporary file, whichever
// phase the signal meets.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <string_view>

#include "wexo_fixture.h"

namespace wexo::test {
namespace {

TEST(InterruptionTest, ASignalInAnyPhaseLeavesNoOutputAndNoTemporaryFile) {
  WEXO_SKIP_UNLESS_HOST_BUILD("POSIX signals");
  // Each phase reads its input in several pieces, so the tool can stop itself inside it.
  constexpr std::size_t kInstallationData = 8u << 20, kSetup = 6u << 20;
  const TempDir dir;
  PackFiles in = PackFiles::Write(dir);
  in.setup = dir.Write("setup.exe", PackFiles::SetupProgram(kSetup));
  in.installationData = dir.Write("installation-data.bin", PatternBytes(kInstallationData, 5));
  const std::vector<std::string> before = dir.Entries();

  // The phase's progress label: the tool stops itself inside that phase (WEXO_TEST_STOP_AT), and
  // the signal is sent once it has stopped; none for the first phase, which the signal meets at once.
  const struct {
    const char* name;
    const char* stopAt;
  } kPhases[] = {{"reading the inputs", nullptr},
                 {"copying the installation data", "copying the installation data"},
                 {"compressing the setup program", "compressing the setup program"}};
  for (const int signal : {SIGINT, SIGTERM}) {
    for (const auto& p : kPhases) {
      SCOPED_TRACE(std::string(p.name) + ", signal " + std::to_string(signal));
      std::vector<std::string> arguments = in.PackArguments(dir.File("out.exe"));
      arguments.insert(arguments.begin(), WexoPath());
      arguments.insert(arguments.end(), {"--title", "T", "--disk-data", in.installationData, "--quiet"});
      std::vector<char*> argv;
      for (std::string& a : arguments) argv.push_back(a.data());
      argv.push_back(nullptr);
      std::vector<std::string> environment;
      for (char** e = environ; *e != nullptr; ++e) {
        if (!std::string_view(*e).starts_with("WEXO_TEST_STOP_AT=")) environment.emplace_back(*e);
      }
      if (p.stopAt != nullptr) environment.push_back(std::string("WEXO_TEST_STOP_AT=") + p.stopAt);
      std::vector<char*> envp;
      for (std::string& e : environment) envp.push_back(e.data());
      envp.push_back(nullptr);
      pid_t pid = 0;
      ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()), 0);

      int status = 0;
      if (p.stopAt != nullptr) {
        ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
        ASSERT_TRUE(WIFSTOPPED(status)) << "the pack ended before the phase, status " << status;
      }
      ::kill(pid, signal);
      ::kill(pid, SIGCONT);
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
      EXPECT_EQ(dir.Entries(), before);
    }
  }
}

}  // namespace
}  // namespace wexo::test
