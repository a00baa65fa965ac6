// The operating system services the loader needs beyond files and the heap: boxes and beeps,
// the temporary file, the own path and command tail, starting a program and waiting for it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/short_text.h"

namespace wexo {

// Message box styles and answers, with the values the platform's API gives them.
inline constexpr std::uint32_t kMbOk = 0x00;
inline constexpr std::uint32_t kMbYesNo = 0x04;
inline constexpr std::uint32_t kMbIconHand = 0x10;
inline constexpr std::uint32_t kMbIconQuestion = 0x20;
inline constexpr int kIdOk = 1;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

/// Shows a box without owner window; caption null gives the platform's default caption.
/// Returns the answer, or 0 when the box could not be shown.
int ShowMessageBox(const char* text, const char* caption, std::uint32_t style) noexcept;
void PlayMessageBeep(std::uint32_t type) noexcept;

/// Makes a new, empty temporary file named "QZV..." in a directory the platform chooses, and stores
/// its name. False when no file could be made (never raises).
bool MakeTempFile(ShortText& name) noexcept;
/// Deletes the temporary file and whatever the platform made around it. Never raises.
void RemoveTempFile(const ShortText& name) noexcept;

/// The full path of the running program's executable, at most 255 characters.
ShortText OwnExecutablePath();
/// The raw text after the program name on the command line, before any splitting.
std::string RawCommandTail();

/// A program started by StartProgram; the handle is released by the destructor.
class StartedProgram {
 public:
  StartedProgram() noexcept = default;
  explicit StartedProgram(std::intptr_t handle) noexcept : handle_(handle) {}
  ~StartedProgram();
  StartedProgram(StartedProgram&& other) noexcept : handle_(other.handle_) { other.handle_ = 0; }
  StartedProgram& operator=(StartedProgram&&) = delete;
  bool Started() const noexcept { return handle_ != 0; }
  std::intptr_t Handle() const noexcept { return handle_; }

 private:
  std::intptr_t handle_ = 0;
};

/// Starts the program file with its parameters, shown normally. The platform puts the program's
/// name in front of params, in the form its command lines need. Not Started() on failure.
StartedProgram StartProgram(const ShortText& program, const std::string& params) noexcept;
/// Blocks until the program has ended (true) or the caller's event queue has input (false).
bool WaitForEndOrInput(const StartedProgram& program) noexcept;
/// Removes and dispatches every message waiting in the caller's event queue.
void DrainMessageQueue() noexcept;

/// Registers a routine to run when the program ends, after the run's own handlers.
void AtProgramEnd(void (*routine)()) noexcept;

}  // namespace wexo
