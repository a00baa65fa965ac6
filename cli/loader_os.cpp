// The tool's OS layer for the loader: the platform's OS functions over TheLoaderOs(). It starts
// nothing and shows nothing, and it never reads the setup program the loader extracts.
#include "cli/loader_os.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "platform/os.h"

namespace wexo {

namespace fs = std::filesystem;

namespace cli {
LoaderOs& TheLoaderOs() noexcept {
  static LoaderOs instance;
  return instance;
}
}  // namespace cli

int ShowMessageBox(const char* text, const char* caption, std::uint32_t style) noexcept {
  cli::LoaderOs& os = cli::TheLoaderOs();
  // The tool runs the loader with "/SP-", so the only box it can meet is the error box; a question
  // would be answered Yes, as a user who started the installer would.
  if ((style & 0x0F) == kMbYesNo) return kIdYes;
  os.ErrorText = text == nullptr ? "" : text;
  os.ErrorCaption = caption == nullptr ? std::nullopt : std::optional<std::string>(caption);
  return kIdOk;
}

void PlayMessageBeep(std::uint32_t) noexcept {}

bool MakeTempFile(ShortText& name) noexcept {
  // The folder is the tool's own and private, so the first free name is safe to take.
  const cli::LoaderOs& os = cli::TheLoaderOs();
  for (unsigned unique = 1; unique <= 0xFFFF; ++unique) {
    char base[16];
    std::snprintf(base, sizeof base, "QZV%x.tmp", unique);
    const std::string path = (os.TempDir / base).string();
    if (path.size() > ShortText::kMaxLength) return false;
    std::error_code error;
    if (fs::exists(path, error) || error) continue;
    std::ofstream created(path, std::ios::binary);
    if (!created) return false;
    name = ShortText(path);
    return true;
  }
  return false;
}

void RemoveTempFile(const ShortText& name) noexcept {
  std::error_code ignored;
  fs::remove(name.Str(), ignored);
}

ShortText OwnExecutablePath() { return ShortText(cli::TheLoaderOs().OwnPath); }

std::string RawCommandTail() { return "/SP-"; }

StartedProgram::~StartedProgram() = default;

StartedProgram StartProgram(const ShortText& program, const std::string&) noexcept {
  cli::LoaderOs& os = cli::TheLoaderOs();
  std::error_code error;
  const auto size = fs::file_size(program.Str(), error);
  os.Started = true;
  os.StartedProgramSize = error ? 0 : size;
  return StartedProgram(1);
}

bool WaitForEndOrInput(const StartedProgram&) noexcept { return true; }

void DrainMessageQueue() noexcept {}

void AtProgramEnd(void (*routine)()) noexcept { std::atexit(routine); }

}  // namespace wexo
