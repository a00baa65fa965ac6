// The wexo tool: dispatches to its commands and turns every error into a message and an exit status.
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/progress.h"
#include "cli/tool_error.h"

namespace wexo::cli {

namespace {

constexpr std::string_view kVersion = "wexo 0.1.0";

struct Command {
  std::string_view Name;
  int (*Run)(std::span<const std::string>);
};
constexpr Command kCommands[] = {
    {"pack", RunPack}, {"info", RunInfo}, {"verify", RunVerify}, {"extract", RunExtract}};

int Main(const std::vector<std::string>& arguments) {
  if (arguments.empty()) {
    std::cerr << kToolHelp;
    return kExitUsage;
  }
  const std::string& name = arguments.front();
  if (name == "--help" || name == "-h" || name == "help") {
    std::cout << kToolHelp;
    return kExitOk;
  }
  if (name == "--version") {
    std::cout << kVersion << "\n";
    return kExitOk;
  }
  for (const Command& command : kCommands) {
    if (command.Name != name) continue;
    const std::string prefix = "wexo " + std::string(name) + ": ";
    try {
      return command.Run(std::span<const std::string>(arguments).subspan(1));
    } catch (const UsageError& e) {
      std::cerr << prefix << e.what() << "\n"
                << "Run 'wexo " << name << " --help' for its usage.\n";
      return kExitUsage;
    } catch (const NotSoundError& e) {
      std::cerr << prefix << e.what() << "\n";
      return kExitNotSound;
    } catch (const std::bad_alloc&) {
      std::cerr << prefix << "out of memory\n";
      return kExitInputError;
    } catch (const std::exception& e) {
      std::cerr << prefix << e.what() << "\n";
      return kExitInputError;
    }
  }
  std::cerr << "wexo: unknown command \"" << name << "\"\nRun 'wexo --help' for the commands.\n";
  return kExitUsage;
}

}  // namespace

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
  return line;
}

const std::string& SingleOperand(const ParsedArguments& arguments, std::string_view what) {
  const auto& operands = arguments.Operands();
  if (operands.empty()) throw UsageError(std::string(what) + " is missing");
  if (operands.size() > 1) throw UsageError("unexpected operand \"" + operands[1] + "\"");
  return operands.front();
}

void Warn(const std::string& text) { std::cerr << "wexo: warning: " << text << "\n"; }

}  // namespace wexo::cli

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  const int status = wexo::cli::Main(arguments);
  std::cout.flush();
  return std::cout ? status : wexo::cli::kExitInputError;
}
