// The four commands of the wexo tool and the help texts that document them.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/arguments.h"

namespace wexo::cli {

/// The whole tool: the arguments after the program's name in, the exit status out; what it says
/// goes to standard output and standard error.
int Main(const std::vector<std::string>& arguments);

/// Each command takes the arguments after its name and returns the exit status; errors are raised
/// (UsageError, InputError, NotSoundError) and reported by the caller.
int RunPack(std::span<const std::string> arguments);
int RunInfo(std::span<const std::string> arguments);
int RunVerify(std::span<const std::string> arguments);
int RunExtract(std::span<const std::string> arguments);

extern const std::string_view kToolHelp;
extern const std::string_view kPackHelp;
extern const std::string_view kInfoHelp;
extern const std::string_view kVerifyHelp;
extern const std::string_view kExtractHelp;

/// The options of a command with --quiet and --help added; the common part of every command line.
struct CommandLine {
  ParsedArguments Arguments;
  bool Quiet = false;
  bool HelpShown = false;  // --help was given and the help text printed: the command does nothing
};
CommandLine ParseCommandLine(std::span<const std::string> arguments, std::vector<OptionSpec> specs,
                             std::string_view help);
/// The one operand a command takes, or UsageError.
const std::string& SingleOperand(const ParsedArguments& arguments, std::string_view what);
/// A line to standard error: "wexo: warning: text".
void Warn(const std::string& text);

}  // namespace wexo::cli
