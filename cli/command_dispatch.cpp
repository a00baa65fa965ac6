// The wexo tool's dispatch to its commands: every error becomes a message and an exit status.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/files_command.h"
#include "cli/nearest_name.h"
#include "cli/progress.h"
#include "cli/tool_error.h"

namespace wexo::cli {

namespace {

// Main reads the first argument as a command's name or as a request for help or the version, and
// hands a command to RunCommand, which turns the exceptions it catches into a line on standard
// error and an exit status. The commands come back here for their common steps: RunExtract calls
// ParseCommandLine, stops if HelpShown is set, then takes its operand through SingleOperand, whose
// UsageError travels up to RunCommand.
constexpr std::string_view kVersion = "wexo " WEXO_VERSION;

struct Command {
  std::string_view Name;
  int (*Run)(std::span<const std::string>);
};
constexpr Command kCommands[] = {
    {"pack", RunPack}, {"info", RunInfo}, {"verify", RunVerify}, {"extract", RunExtract}, {"list", RunList}};

// The first handler that fits wins, so std::exception stands last: placed earlier it would also
// take std::bad_alloc, which has its own fixed text here.
int RunCommand(const Command& command, std::span<const std::string> arguments) {
  const std::string prefix = "wexo " + std::string(command.Name) + ": ";
  try {
    return command.Run(arguments);
  } catch (const UsageError& e) {
    std::cerr << prefix << e.what() << "\n"
              << "Run 'wexo " << command.Name << " --help' for its usage.\n";
    return kExitUsage;
  } catch (const NotSoundError& e) {
    std::cerr << prefix << e.what() << "\n";
    // The exception brings its own status, which RunExtract derives from the level its inspection
    // reached.
    return e.ExitStatus();
  } catch (const std::bad_alloc&) {
    std::cerr << prefix << "out of memory\n";
    return kExitInputError;
  } catch (const std::exception& e) {
    std::cerr << prefix << e.what() << "\n";
    return kExitInputError;
  }
}

// The match is exact, case included. The pointer leads into the static table, so it stays valid;
// null means no such command.
const Command* FindCommand(std::string_view name) {
  for (const Command& command : kCommands) {
    if (command.Name == name) return &command;
  }
  return nullptr;
}

int UnknownCommand(std::string_view name) {
  std::vector<std::string_view> names;
  for (const Command& command : kCommands) names.push_back(command.Name);
  const std::optional<std::string_view> meant = NearestName(name, names);
  std::cerr << "wexo: unknown command \"" << name << "\""
            << (meant ? " (did you mean " + std::string(*meant) + "?)" : "")
            << "\nRun 'wexo --help' for the commands.\n";
  return kExitUsage;
}

}  // namespace

int Main(const std::vector<std::string>& arguments) {
  if (arguments.empty()) {
    std::cerr << kToolHelp;
    return kExitUsage;
  }
  const std::string& name = arguments.front();
  // "wexo help help" asks for the help itself: the tool's, as plain "wexo help".
  if (name == "help" && arguments.size() > 1 && arguments[1] == "version") {
    // "version" is not in kCommands, so without this branch the next one would report it as an
    // unknown command.
    std::cout << "wexo version (also -V, --version): prints the tool's version number.\n";
    return kExitOk;
  }
  if (name == "help" && arguments.size() > 1 && arguments[1] != "help") {
    // "wexo help pack" is "wexo pack --help", whatever follows the command's name.
    const Command* command = FindCommand(arguments[1]);
    if (command == nullptr) return UnknownCommand(arguments[1]);
    // The span given to RunCommand views this array, which therefore has to live until the call
    // returns.
    const std::string help[] = {"--help"};
    return RunCommand(*command, help);
  }
  if (name == "--help" || name == "-h" || name == "help") {
    std::cout << kToolHelp;
    return kExitOk;
  }
  if (name == "--version" || name == "-V" || name == "version") {
    std::cout << kVersion << "\n";
    return kExitOk;
  }
  const Command* command = FindCommand(name);
  if (command == nullptr) return UnknownCommand(name);
  // The list is not empty here, so dropping the name is valid; "wexo pack" alone gives the command
  // an empty span.
  return RunCommand(*command, std::span<const std::string>(arguments).subspan(1));
}

// The specs come by value, so the two shared options join this call's copy, and they must do so
// before ParseArguments reads it. Help is printed before the caller looks for operands, so "wexo
// extract --help" needs no installer.
CommandLine ParseCommandLine(std::span<const std::string> arguments, std::vector<OptionSpec> specs,
                             std::string_view help) {
  specs.push_back({"--quiet", "-q", false});
  specs.push_back({"--help", "-h", false});
  CommandLine line{ParseArguments(arguments, specs)};
  line.Quiet = line.Arguments.Has("--quiet");
  if (line.Arguments.Has("--help")) {
    std::cout << help;
    line.HelpShown = true;
  }
  EnableProgress(!line.Quiet);
  ReadProgressTestHooks();
  return line;
}

const std::string& SingleOperand(const ParsedArguments& arguments, std::string_view what) {
  const auto& operands = arguments.Operands();
  if (operands.empty()) throw UsageError(std::string(what) + " is missing");
  // The first operand is taken as the wanted one, so for "a.exe b.exe" the message names b.exe.
  if (operands.size() > 1) throw UsageError("unexpected operand \"" + operands[1] + "\"");
  return operands.front();
}

void Warn(const std::string& text) { std::cerr << "wexo: warning: " << text << "\n"; }

}  // namespace wexo::cli
