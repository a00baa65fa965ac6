// The operating system services the loader needs beyond files and the heap: boxes and beeps,
// the private temporary file, the own path, image and command tail, starting a program and
// waiting for it. Texts are UTF-8 unless a code page is named.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/byte_file.h"

namespace wexo {

// Message box styles and answers, with the values the platform's API gives them.
inline constexpr std::uint32_t kMbOk = 0x00;
inline constexpr std::uint32_t kMbYesNo = 0x04;
inline constexpr std::uint32_t kMbIconHand = 0x10;
inline constexpr std::uint32_t kMbIconQuestion = 0x20;
inline constexpr int kIdOk = 1;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

/// The code page argument that means the system's ANSI code page.
inline constexpr std::uint16_t kSystemCodePage = 0;
/// The longest command line the platform starts a program with, in UTF-16 units with its NUL.
inline constexpr std::size_t kMaxCommandLineUnits = 32767;

/// Shows a box without owner window, its texts in codePage; caption null gives the platform's
/// default caption. Returns the answer, or 0 when the box could not be shown.
int ShowMessageBox(const char* text, const char* caption, std::uint32_t style,
                   std::uint16_t codePage) noexcept;
void PlayMessageBeep(std::uint32_t type) noexcept;

/// Makes this run's private directory, new and held open so that nobody can move or replace it
/// until RemovePrivateDirectory. False when the system refuses; raises only when out of memory,
/// and then leaves no directory and no handle behind.
bool MakePrivateDirectory();
/// Makes a new, empty file named "QZV....tmp" in the private directory, opened in file for reading
/// and writing with no other writer or deleter admitted, and stores its full name. False when that
/// fails; nothing raises once the file exists, so a raise leaves no file behind.
bool CreatePrivateFile(std::string& name, ByteFile& file);
/// The names of every entry of the private directory ("." and ".." left out); false when it
/// cannot be listed. Raises only when out of memory.
bool PrivateDirectoryEntries(std::vector<std::string>& names);
/// Deletes the file that file holds (made at name) through the held file itself, never by name,
/// so that whatever has taken the name meanwhile stays; then closes file. Never raises.
void DeleteHeldFile(const std::string& name, ByteFile& file) noexcept;
/// Removes the private directory through its held handle when it is empty, and lets go of it;
/// nothing when none is held. Never raises.
void RemovePrivateDirectory() noexcept;

/// text as a program of the system's ANSI code page receives it, read back into UTF-8: each
/// character converted to that code page the way the system converts a command line (best fit
/// included: U+FF02 becomes a quotation mark, U+3000 a blank), and back.
std::string SystemCodePageForm(std::string_view text);

/// The full path of the running program's executable; raises EInOutError when the platform
/// cannot give it whole.
std::string OwnExecutablePath();
/// The raw text after the program name on the command line, before any splitting.
std::string RawCommandTail();

/// The headers of the running program's image as the platform mapped them, and the one range in
/// them that mapping may change (the image base of a relocated image).
struct ImageHeaders {
  std::span<const std::uint8_t> Bytes;
  std::size_t MayDifferOffset = 0;
  std::size_t MayDifferSize = 0;
};
ImageHeaders RunningImageHeaders() noexcept;

/// The digest record resource inside the running program's mapped image, or found false when the
/// image has none. Its bytes are those Windows mapped from the file it started, not the file now
/// at the program's path.
struct ImageDigestRecord {
  bool Found = false;
  std::span<const std::uint8_t> Bytes;
};
ImageDigestRecord RunningImageDigestRecord() noexcept;

/// Sets an environment variable (UTF-8 name and value) for the programs started after it. Raises
/// EInOutError when the platform refuses it.
void SetStartedProgramsEnvironment(const char* name, const std::string& value);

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

/// The command line StartProgram gives the program: its quoted name, a blank and params. Empty
/// when it would be longer than the platform starts a program with.
std::string ProgramCommandLine(const std::string& program, const std::string& params);
/// Starts the program file with ProgramCommandLine, shown normally, in the program's own
/// directory as its working directory. Not Started() on failure, or when the line is too long.
StartedProgram StartProgram(const std::string& program, const std::string& params) noexcept;
/// Blocks until the program has ended (true) or the caller's event queue has input (false).
bool WaitForEndOrInput(const StartedProgram& program) noexcept;
/// The exit code of a program that has ended.
std::uint32_t ExitCodeOf(const StartedProgram& program) noexcept;
/// Removes and dispatches every message waiting in the caller's event queue.
void DrainMessageQueue() noexcept;

/// Registers a routine to run when the program ends, after the run's own handlers.
void AtProgramEnd(void (*routine)()) noexcept;

}  // namespace wexo
