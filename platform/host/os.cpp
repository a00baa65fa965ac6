// The host's OS services: every one of them goes to the scriptable double.
#include "platform/os.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <system_error>

#include "platform/host/os_double.h"
#include "platform/posix/fault_hooks.h"
#include "platform/posix/temp_file.h"

namespace wexo {

namespace host {
// Stands in for the system's services: the functions take scripted answers from the one OsDouble
// returned here and record in it what they were asked. No program is started, but files are real:
// temporary files are made and deleted in tempDir, and the file of a program to start is read.
// MakePrivateDirectory has to succeed before CreatePrivateFile can. The spans given out for
// headers and digest record point into the double, so they last only until its strings change.
OsDouble& Os() noexcept {
  static OsDouble instance;
  return instance;
}
}  // namespace host

int ShowMessageBox(const char* text, const char* caption, std::uint32_t style,
                   std::uint16_t codePage) noexcept {
  auto& os = host::Os();
  host::BoxRecord box;
  box.text = text == nullptr ? "" : text;
  if (caption != nullptr) box.caption = caption;
  box.style = style;
  box.codePage = codePage;
  os.boxes.push_back(std::move(box));
  if (!os.answers.empty()) {
    const int answer = os.answers.front();
    os.answers.pop_front();
    return answer;
  }
  return (style & 0x0F) == kMbYesNo ? kIdYes : kIdOk;
}

void PlayMessageBeep(std::uint32_t type) noexcept { host::Os().beeps.push_back(type); }

namespace {

// The double's primitives allocate as the stub's do: each is a point where the fault injection can
// refuse memory, so the loader's rules are tried on every way out.
void CountedAllocation() {
  // Shares its counter with HeapAllocate, so the allocation a test refuses may fall in either.
  if (posix_hooks::RefuseAllocation()) throw std::bad_alloc();
}

}  // namespace

bool MakePrivateDirectory() {
  auto& os = host::Os();
  CountedAllocation();
  if (os.failTempFile) return false;
  // The test's folder stands for the private directory, which the test made and removes.
  os.privateDirectoryHeld = true;
  return true;
}

bool CreatePrivateFile(std::string& name, ByteFile& file) {
  auto& os = host::Os();
  // Comes before the file is made, so that a refusal leaves no file behind.
  CountedAllocation();
  if (!os.privateDirectoryHeld) return false;
  std::string made;
  // The name goes to a local first; the caller's string changes only on success.
  if (!posix::CreateFirstFreeTempFile(os.tempDir, made, file)) return false;
  os.tempFiles.push_back(made);  // the double's own record; the host heap of a test never runs out
  name = std::move(made);
  return true;
}

bool PrivateDirectoryEntries(std::vector<std::string>& names) {
  auto& os = host::Os();
  CountedAllocation();
  std::error_code error;
  // With the error code, a folder that cannot be opened gives an empty range and sets error
  // instead of raising.
  for (const auto& entry : std::filesystem::directory_iterator(os.tempDir, error)) {
    names.push_back(entry.path().filename().string());
  }
  return !error;
}

void DeleteHeldFile(const std::string& name, ByteFile& file) noexcept {
  auto& os = host::Os();
  try {
    os.removedTempFiles.push_back(name);
  } catch (...) {
  }
  // POSIX deletes by name only, so the name must still lead to the very file held.
  struct stat held {
  }, named{};
  if (::fstat(static_cast<int>(file.NativeHandle()), &held) == 0 && ::lstat(name.c_str(), &named) == 0 &&
      held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
    ::unlink(name.c_str());
  }
  file.CloseQuietly();
}

void RemovePrivateDirectory() noexcept { host::Os().privateDirectoryHeld = false; }

std::string SystemCodePageForm(std::string_view text) {
  const auto& form = host::Os().systemCodePageForm;
  return form ? form(text) : std::string(text);
}

std::string OwnExecutablePath() { return host::Os().ownPath; }

std::string RawCommandTail() {
  auto& os = host::Os();
  // Runs before the tail is copied, so the hook can still change it.
  if (os.onCommandTail) os.onCommandTail();
  return os.commandTail;
}

ImageHeaders RunningImageHeaders() noexcept {
  auto& os = host::Os();
  ImageHeaders headers;
  if (os.ownImage) {
    headers.Bytes = {reinterpret_cast<const std::uint8_t*>(os.ownImage->data()), os.ownImage->size()};
  } else {
    // Read into the double because the returned span must outlive this call; the next such call
    // overwrites it.
    os.imageRead.assign(host::kImageHeaderSize, '\0');
    std::ifstream in(os.ownPath, std::ios::binary);
    in.read(os.imageRead.data(), static_cast<std::streamsize>(os.imageRead.size()));
    // A file shorter than the buffer fails the read, and gcount tells what arrived: 300 bytes give
    // 300, a missing file gives none.
    os.imageRead.resize(in ? os.imageRead.size() : static_cast<std::size_t>(in.gcount()));
    headers.Bytes = {reinterpret_cast<const std::uint8_t*>(os.imageRead.data()), os.imageRead.size()};
  }
  headers.MayDifferOffset = os.imageMayDifferOffset;
  headers.MayDifferSize = os.imageMayDifferSize;
  return headers;
}

ImageDigestRecord RunningImageDigestRecord() noexcept {
  auto& os = host::Os();
  if (!os.digestRecord) return {};
  return {true, {reinterpret_cast<const std::uint8_t*>(os.digestRecord->data()), os.digestRecord->size()}};
}

void SetStartedProgramsEnvironment(const char* name, const std::string& value) {
  host::Os().environment.emplace_back(name, value);
}

StartedProgram::~StartedProgram() = default;

StartedProgram StartProgram(const std::string& program, const std::string& params) noexcept {
  auto& os = host::Os();
  host::LaunchRecord launch;
  launch.program = program;
  launch.commandLine = ProgramCommandLine(program, params);
  // An empty line means it was too long; such a start is not recorded as a launch.
  if (launch.commandLine.empty()) return StartedProgram();
  launch.workingDirectory = program.substr(0, program.find_last_of('/'));
  std::ifstream in(launch.program, std::ios::binary);
  launch.programExisted = static_cast<bool>(in);
  // Copied now, so that a test can still see what was started after the file has been deleted.
  if (in) launch.programBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  os.launches.push_back(launch);
  // Tested after the launch is recorded, so a refused start still shows in launches.
  if (os.failStart) return StartedProgram();
  if (os.onStart) os.onStart(os.launches.back());
  // The handle is the number of launches so far, which is not 0, the value that means not started.
  return StartedProgram(static_cast<std::intptr_t>(os.launches.size()));
}

bool WaitForEndOrInput(const StartedProgram&) noexcept {
  auto& os = host::Os();
  // With 2 rounds scripted, the first two waits return false and the third returns true.
  if (os.inputRoundsBeforeEnd > 0) {
    --os.inputRoundsBeforeEnd;
    return false;
  }
  ++os.waitsAfterEnd;
  return true;
}

std::uint32_t ExitCodeOf(const StartedProgram&) noexcept { return host::Os().exitCode; }

void DrainMessageQueue() noexcept { ++host::Os().drains; }

void AtProgramEnd(void (*routine)()) noexcept {
  ++host::Os().atExitRegistrations;
  std::atexit(routine);
}

}  // namespace wexo
