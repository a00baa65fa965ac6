// The texts wexo pack puts into an installer: the messages source (a file, standard input or the
// built-in English texts beneath either), the messages file built from it, and the checks of what
// the loader will show in its boxes.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/messages_source.h"
#include "pack/bytes.h"
#include "pack/messages_file_writer.h"

namespace wexo::cli {

/// The source pack works from: the one given, with each of the loader's messages it does not give
/// taken from the built-in English texts.
struct PackSource {
  MessagesSource Source;
  std::string Name;  // the file, "standard input", or the built-in texts' name
  std::array<bool, MessageCount> BuiltIn{};

  /// "file:line" of a message, for errors and warnings.
  std::string Origin(MessageId id) const;
};

/// Reads and parses the source at path ("-": standard input); none gives the built-in texts alone.
PackSource LoadPackSource(const std::optional<std::string>& path);

struct PackMessages {
  pack::MessageTexts Texts;  // in the code page
  pack::Bytes File;          // the messages file, with the code page noted
};
/// Converts every message and writes the messages file; refuses (InputError) a text the code page
/// cannot hold or a file too large for the loader. Adds a warning per empty loader message.
PackMessages BuildPackMessages(const PackSource& source, unsigned codePage,
                               std::vector<std::string>& warnings);

/// Refuses (InputError) a text whose box the loader would cut: a caption or an error text above
/// 255 bytes, or the prompt above 255 once the title stands in its %1. Adds a warning per %n
/// marker that no value fills in the loader's messages.
void CheckLoaderTexts(const PackSource& source, const PackMessages& messages, std::string_view title,
                      unsigned codePage, std::vector<std::string>& warnings);

}  // namespace wexo::cli
