// Test helper for the wexo tool: runs of the real binary, and the inputs of a pack written into a
// test's directory by our own writers.
#pragma once

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "pack/pe_format.h"
#include "pack/resource_writer.h"
#include "support/installer_fixture.h"
#include "support/pe_image_writer.h"
#include "support/run_program.h"

namespace wexo::test {

inline std::string WexoPath() { return std::string(WEXO_BINARY_DIR) + "/cli/wexo"; }

/// The command that runs the tool under test: the words of WEXO_TOOL when it is set (the Windows
/// build runs the suite again as "wine64 .../wexo.exe"), else the host build.
inline std::vector<std::string> WexoCommand() {
  const char* tool = std::getenv("WEXO_TOOL");
  if (tool == nullptr || *tool == '\0') return {WexoPath()};
  std::vector<std::string> words;
  std::istringstream in(tool);
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

/// For tests of what only the host build can show (signals, a terminal, the installed layout).
inline bool TestingHostBuild() { return WexoCommand() == std::vector<std::string>{WexoPath()}; }
#define WEXO_SKIP_UNLESS_HOST_BUILD(why)              \
  if (!::wexo::test::TestingHostBuild()) {            \
    GTEST_SKIP() << "the host build only: " << (why); \
  }

/// Whether the tool under test is the Windows build (run under Wine).
inline bool TestingWindowsBuild() { return WexoCommand().back().ends_with(".exe"); }

/// A path the tool makes itself as it shows it: the Windows build joins with a backslash, and names
/// what it finds from its own location the way Wine shows host paths (Z:\tmp\...).
inline std::string ToolJoin(const std::string& directory, const std::string& name) {
  return directory + (TestingWindowsBuild() ? "\\" : "/") + name;
}
inline std::string ToolSidePath(std::string hostPath) {
  if (!TestingWindowsBuild()) return hostPath;
  std::replace(hostPath.begin(), hostPath.end(), '/', '\\');
  return "Z:" + hostPath;
}

/// A path with a blank or the like as the commands the tool prints quote it: for a POSIX shell, or in
/// double quotes for cmd and PowerShell from the Windows build.
inline std::string ToolQuoted(const std::string& path) {
  return TestingWindowsBuild() ? "\"" + path + "\"" : "'" + path + "'";
}

/// Runs wexo with arguments, its standard input read from input.
inline ProgramResult Wexo(std::vector<std::string> arguments, const std::string& input = "/dev/null") {
  const std::vector<std::string> command = WexoCommand();
  arguments.insert(arguments.begin(), command.begin(), command.end());
  return RunProgram(arguments, input);
}

// Runs wexo with a terminal as its standard error (and its other streams), everything it wrote.
inline std::string WexoOnTerminal(const std::vector<std::string>& arguments) {
  std::vector<std::string> all = arguments;
  all.insert(all.begin(), WexoPath());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  std::string output;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(terminal, buffer, sizeof buffer);
    if (n > 0)
      output.append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR)
      break;  // EIO once the child has closed its side
  }
  ::close(terminal);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  return output;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline Bytes ReadBytes(const std::string& path) {
  const std::string text = ReadFile(path);
  return Bytes(text.begin(), text.end());
}

inline std::span<const std::uint8_t> AsBytes(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

/// The loader's six messages as a messages source, with the texts of the installer fixture.
inline std::string LoaderMessagesSource(const std::string& filesDamaged = text::kFilesDamaged) {
  return std::string("# the loader's own messages\n") + "ErrorCaption=" + text::kErrorCaption + "\n" +
         "TempFileFailed=" + text::kTempFileFailed + "\n" + "LaunchFailed=" + text::kLaunchFailed + "\n" +
         "PromptCaption=" + text::kPromptCaption + "\n" + "FilesDamaged=" + filesDamaged + "\n" +
         "PromptText=" + text::kPromptText + "\n";
}

/// The input files of a pack, in a directory of the test's.
struct PackFiles {
  std::string stub, setup, messages, setupData, installationData;

  /// A setup program pack accepts: a minimal PE image with pattern bytes behind it, size bytes in all.
  static Bytes SetupProgram(std::size_t size = 70000) {
    Bytes program = WriteMinimalPe32Image();
    const Bytes pattern = PatternBytes(size - program.size());
    program.insert(program.end(), pattern.begin(), pattern.end());
    return program;
  }

  /// Writes the default inputs: the tiny stub, a setup program of 70000 bytes, the loader's
  /// messages with extra source lines behind them, setup data and installation data.
  static PackFiles Write(const TempDir& dir, const std::string& extraSource = "") {
    PackFiles files;
    files.stub = dir.Write("stub.exe", TinyStub());
    files.setup = dir.Write("setup.exe", SetupProgram());
    files.messages = dir.Write("messages.txt", AsBytes(LoaderMessagesSource() + extraSource));
    files.setupData = dir.Write("setup-data.bin", PatternBytes(5000, 3));
    files.installationData = dir.Write("installation-data.bin", PatternBytes(9000, 5));
    return files;
  }

  /// The arguments of "wexo pack" for these inputs (without setup and installation data) writing out.
  std::vector<std::string> PackArguments(const std::string& out) const {
    return {"pack", "--stub", stub, "--setup", setup, "--messages", messages, "-o", out};
  }
};

/// The stub's manifest as its build writes it, for an x86 stub of version 1.0.0.0.
inline std::string StubManifest() {
  std::ifstream in(std::string(WEXO_SOURCE_DIR) + "/stub/stub.manifest", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"@WEXO_VERSION_QUAD@", "1.0.0.0"},
                                 {"@WEXO_MANIFEST_ARCH@", "x86"}}) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
      text.replace(at, from.size(), to);
  }
  return text;
}

/// A PE stub (with base relocations, as the real ones have) whose manifest resource holds manifest.
inline Bytes StubWithManifest(const std::string& manifest) {
  return pack::ReplaceResources(
      WriteMinimalPe32Image(true),
      {{pack::ResourceName::Number(pack::pe::kRtManifest), pack::ResourceName::Number(1), 0, 0,
        Bytes(manifest.begin(), manifest.end())}});
}

}  // namespace wexo::test
