// Which file a path names, by the file system's identity rather than by its name, so that an output
// reached through another spelling, a link or a hard link is still known as the input it is.
#pragma once

#include <span>
#include <string>

namespace wexo::cli {

/// An input of a command, for the refusal below: what it is ("the setup program") and its path.
/// The path "-" stands for standard input.
struct NamedInput {
  std::string What;
  std::string Path;
};

/// Raises InputError naming output when it is the same file as one of inputs. An output that
/// does not exist yet is none of them.
void RefuseOutputThatIsAnInput(const std::string& output, std::span<const NamedInput> inputs);

}  // namespace wexo::cli
