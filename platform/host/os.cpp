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

#include "platform/host/os_double.h"
#include "platform/posix/temp_file.h"

namespace wexo {

namespace host {
OsDouble& Os() noexcept {
  static OsDouble instance;
  return instance;
}
}  // namespace host

int ShowMessageBox(const char* text, const char* caption, std::uint32_t style, std::uint16_t codePage) noexcept {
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

bool MakeTempFile(std::string& name, ByteFile& file) noexcept {
  auto& os = host::Os();
  if (os.failTempFile || !posix::CreateFirstFreeTempFile(os.tempDir, name, file)) return false;
  try {
    struct stat st {};
    ::fstat(static_cast<int>(file.NativeHandle()), &st);
    os.tempIdentities.emplace_back(st.st_dev, st.st_ino);
    os.tempFiles.push_back(name);
    return true;
  } catch (...) {
    return false;
  }
}

void RemoveTempFile(const std::string& name, ByteFile& file) noexcept {
  auto& os = host::Os();
  file.CloseQuietly();
  os.removedTempFiles.push_back(name);
  // Only the file that was made goes, not whatever took its name meanwhile.
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0) return;
  for (const auto& [device, inode] : os.tempIdentities) {
    if (device == st.st_dev && inode == st.st_ino) ::unlink(name.c_str());
  }
}

std::string OwnExecutablePath() { return host::Os().ownPath; }

std::string RawCommandTail() {
  auto& os = host::Os();
  if (os.onCommandTail) os.onCommandTail();
  return os.commandTail;
}

ImageHeaders RunningImageHeaders() noexcept {
  auto& os = host::Os();
  ImageHeaders headers;
  if (os.ownImage) {
    headers.Bytes = {reinterpret_cast<const std::uint8_t*>(os.ownImage->data()), os.ownImage->size()};
  } else {
    os.imageRead.assign(host::kImageHeaderSize, '\0');
    std::ifstream in(os.ownPath, std::ios::binary);
    in.read(os.imageRead.data(), static_cast<std::streamsize>(os.imageRead.size()));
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
  if (launch.commandLine.empty()) return StartedProgram();
  launch.workingDirectory = program.substr(0, program.find_last_of('/'));
  // As on Windows: a program whose directory holds anything besides it is not started.
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(launch.workingDirectory, error)) {
    if (entry.path() != program) return StartedProgram();
  }
  std::ifstream in(launch.program, std::ios::binary);
  launch.programExisted = static_cast<bool>(in);
  if (in) launch.programBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  os.launches.push_back(launch);
  if (os.failStart) return StartedProgram();
  if (os.onStart) os.onStart(os.launches.back());
  return StartedProgram(static_cast<std::intptr_t>(os.launches.size()));
}

bool WaitForEndOrInput(const StartedProgram&) noexcept {
  auto& os = host::Os();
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
