// The wexo tool's entry: the command line to the tool, and a failed write of its output reported.
#include <iostream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/file_io.h"
#include "cli/tool_error.h"

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = wexo::cli::ProcessArguments(argc, argv);
  const int status = wexo::cli::Main(arguments);
  std::cout.flush();
  return std::cout ? status : wexo::cli::kExitInputError;
}
