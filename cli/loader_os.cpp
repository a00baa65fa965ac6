// The tool's OS layer for the loader: the platform's OS functions over TheLoaderOs(). It starts
// nothing and shows nothing, and it never reads the setup program the loader extracts.
#include "cli/loader_os.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

#include "cli/file_io.h"
#include "platform/os.h"
#include "platform/posix/temp_file.h"

namespace wexo {

namespace fs = std::filesystem;

namespace cli {
LoaderOs& TheLoaderOs() noexcept {
  static LoaderOs instance;
  return instance;
}
}  // namespace cli

int ShowMessageBox(const char* text, const char* caption, std::uint32_t style, std::uint16_t) noexcept {
  cli::LoaderOs& os = cli::TheLoaderOs();
  // The tool runs the loader with "/SP-", so the only box it can meet is the error box; a question
  // would be answered Yes, as a user who started the installer would.
  if ((style & 0x0F) == kMbYesNo) return kIdYes;
  os.ErrorText = text == nullptr ? "" : text;
  os.ErrorCaption = caption == nullptr ? std::nullopt : std::optional<std::string>(caption);
  return kIdOk;
}

void PlayMessageBeep(std::uint32_t) noexcept {}

// The folder is the tool's own and private (the run made it and removes it), so the first free
// name is safe to take and the file can go by its name.
bool MakePrivateDirectory() { return true; }

bool CreatePrivateFile(std::string& name, ByteFile& file) {
  return posix::CreateFirstFreeTempFile(cli::TheLoaderOs().TempDir, name, file);
}

bool PrivateDirectoryEntries(std::vector<std::string>& names) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(cli::TheLoaderOs().TempDir, error)) {
    names.push_back(entry.path().filename().string());
  }
  return !error;
}

void DeleteHeldFile(const std::string& name, ByteFile& file) noexcept {
  file.CloseQuietly();
  try {
    std::error_code ignored;
    fs::remove(cli::PathOf(name), ignored);
  } catch (...) {
  }
}

void RemovePrivateDirectory() noexcept {}

// No program is started here, so no ANSI program can see the line differently.
std::string SystemCodePageForm(std::string_view text) { return std::string(text); }

std::string OwnExecutablePath() { return cli::TheLoaderOs().OwnPath; }

std::string RawCommandTail() { return "/SP-"; }

StartedProgram::~StartedProgram() = default;

// No image runs here: the own file is what the tool checks, so there is nothing to compare it with.
ImageHeaders RunningImageHeaders() noexcept { return {}; }

// The record as the file holds it: the tool checks the file at hand, which is the image it would run.
ImageDigestRecord RunningImageDigestRecord() noexcept {
  const auto& record = cli::TheLoaderOs().DigestRecord;
  if (!record) return {};
  return {true, {record->data(), record->size()}};
}

void SetStartedProgramsEnvironment(const char*, const std::string&) {}

StartedProgram StartProgram(const std::string& program, const std::string& params) noexcept {
  cli::LoaderOs& os = cli::TheLoaderOs();
  std::error_code error;
  // A line too long for Windows would not start there either.
  try {
    if (ProgramCommandLine(program, params).empty()) return StartedProgram();
  } catch (...) {
    return StartedProgram();
  }
  const auto size = fs::file_size(cli::PathOf(program), error);
  os.Started = true;
  os.StartedProgramSize = error ? 0 : size;
  return StartedProgram(1);
}

bool WaitForEndOrInput(const StartedProgram&) noexcept { return true; }

std::uint32_t ExitCodeOf(const StartedProgram&) noexcept { return 0; }

void DrainMessageQueue() noexcept {}

void AtProgramEnd(void (*routine)()) noexcept { std::atexit(routine); }

}  // namespace wexo
