// The signing hook of wexo pack: a command that signs the finished installer, given as one text
// with the placeholders {} (a file signed in place) or {in} and {out} (the unsigned file and where
// the signed one goes).
#pragma once

#include <string>
#include <vector>

namespace wexo::cli {

struct SignCommand {
  std::string Text;                // as given
  std::vector<std::string> Words;  // split as a POSIX shell splits them, placeholders still in
  bool InPlace = false;            // {} rather than {in} and {out}
  bool NeedsShell = false;         // it uses what only a shell does: pipes, variables, ~, globs
};

/// Splits and checks the command; origin names where it came from ("--sign-command", "FILE:Sign").
/// Raises UsageError for quotes that do not close, no program, no placeholder, {in} without {out}
/// or the other way round, {} beside them, and, in the Windows build, shell syntax.
SignCommand ParseSignCommand(const std::string& text, const std::string& origin);

/// Runs the command with each placeholder replaced by a path: without a shell, the paths as whole
/// arguments; where it needs a shell, through /bin/sh -c with the paths as its positional
/// parameters, so that no blank or quote in them is read as shell syntax. Its standard output goes
/// to standard error, to keep the tool's own report apart. Raises InputError naming the output when
/// it cannot start or does not exit with status 0.
void RunSignCommand(const SignCommand& command, const std::string& in, const std::string& out,
                    const std::string& output);

}  // namespace wexo::cli
