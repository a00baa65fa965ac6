// The setup program's command line, shared by both backends so that the host sees the limit too.
#include "platform/os.h"
#include "platform/wide_text.h"

namespace wexo {

std::string ProgramCommandLine(const std::string& program, const std::string& params) {
  // The program is named quoted at the front, where it looks for its own name; a path with a
  // blank can then never split into another program and its parameters.
  std::string line = "\"" + program + "\" " + params;
  if (WideLength(line) + 1 > kMaxCommandLineUnits) return {};
  return line;
}

}  // namespace wexo
