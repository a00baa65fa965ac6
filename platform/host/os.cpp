// The host's OS services: every one of them goes to the scriptable double.
#include "platform/os.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/host/os_double.h"

namespace wexo {

namespace host {
OsDouble& Os() noexcept {
  static OsDouble instance;
  return instance;
}
}  // namespace host

int ShowMessageBox(const char* text, const char* caption, std::uint32_t style) noexcept {
  auto& os = host::Os();
  host::BoxRecord box;
  box.text = text == nullptr ? "" : text;
  if (caption != nullptr) box.caption = caption;
  box.style = style;
  os.boxes.push_back(std::move(box));
  if (!os.answers.empty()) {
    const int answer = os.answers.front();
    os.answers.pop_front();
    return answer;
  }
  return (style & 0x0F) == kMbYesNo ? kIdYes : kIdOk;
}

void PlayMessageBeep(std::uint32_t type) noexcept { host::Os().beeps.push_back(type); }

bool MakeTempFile(ShortText& name) noexcept {
  auto& os = host::Os();
  if (os.failTempFile) return false;
  for (unsigned unique = 1; unique <= 0xFFFF; ++unique) {
    char base[16];
    std::snprintf(base, sizeof base, "QZV%x.tmp", unique);
    const std::string path = (os.tempDir / base).string();
    if (path.size() > ShortText::kMaxLength) return false;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      name = ShortText(path);
      os.tempFiles.push_back(path);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

void RemoveTempFile(const ShortText& name) noexcept {
  host::Os().removedTempFiles.push_back(name.Str());
  ::unlink(name.CStr());
}

ShortText OwnExecutablePath() { return ShortText(host::Os().ownPath); }

std::string RawCommandTail() {
  auto& os = host::Os();
  if (os.onCommandTail) os.onCommandTail();
  return os.commandTail;
}

StartedProgram::~StartedProgram() = default;

StartedProgram StartProgram(const ShortText& program, const std::string& params) noexcept {
  auto& os = host::Os();
  host::LaunchRecord launch;
  launch.program = program.Str();
  launch.commandLine = launch.program + " " + params;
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

void DrainMessageQueue() noexcept { ++host::Os().drains; }

void AtProgramEnd(void (*routine)()) noexcept {
  ++host::Os().atExitRegistrations;
  std::atexit(routine);
}

}  // namespace wexo
