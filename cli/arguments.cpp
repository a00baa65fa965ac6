// The command-line parser of the wexo commands.
#include "cli/arguments.h"

#include <algorithm>

#include "cli/nearest_name.h"
#include "cli/tool_error.h"

namespace wexo::cli {

// Parsing makes one left-to-right pass over the arguments, matches each option against the specs
// and files it under the spec's main name, whichever spelling was typed, so lookups must ask for
// that name. Options given go into one map and flags turned off into a separate set; the lookups
// only read these.
std::optional<std::string> ParsedArguments::Value(std::string_view name) const {
  const auto found = values_.find(name);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

std::vector<std::string> ParsedArguments::Values(std::string_view name) const {
  const auto found = repeated_.find(name);
  return found != repeated_.end() ? found->second : std::vector<std::string>{};
}

// A flag that is on sits in values_ with an empty text, so its presence there is what counts.
std::optional<bool> ParsedArguments::Flag(std::string_view name) const {
  if (values_.count(name) != 0) return true;
  if (flagsOff_.count(name) != 0) return false;
  return std::nullopt;
}

ParsedArguments ParseArguments(std::span<const std::string> arguments, std::span<const OptionSpec> specs) {
  ParsedArguments parsed;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    // An empty argument or a lone "-" is an operand too.
    if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
      parsed.operands_.push_back(argument);
      continue;
    }
    if (argument == "--") {
      optionsEnded = true;
      continue;
    }
    // Only long options split at '=': "--title=a=b" gives the value "a=b", while "-o=x" is looked
    // up whole.
    const std::size_t equals = argument.starts_with("--") ? argument.find('=') : std::string::npos;
    const std::string_view name = std::string_view(argument).substr(0, equals);
    const auto option = std::find_if(specs.begin(), specs.end(), [name](const OptionSpec& s) {
      return s.Name == name || (!s.Short.empty() && s.Short == name) ||
             (!s.OldName.empty() && s.OldName == name);
    });
    if (option == specs.end()) {
      std::vector<std::string_view> names;
      for (const OptionSpec& spec : specs) names.push_back(spec.Name);
      const std::optional<std::string_view> meant =
          name.starts_with("--") ? NearestName(name, names) : std::nullopt;
      throw UsageError("unknown option " + std::string(name) +
                       (meant ? " (did you mean " + std::string(*meant) + "?)" : ""));
    }
    const std::string key(option->Name);
    // Checking flagsOff_ as well makes "--flag=no --flag" a repeat.
    if (!option->Repeats && (parsed.values_.count(key) != 0 || parsed.flagsOff_.count(key) != 0))
      throw UsageError(key + " is given twice");
    std::string value;
    if (option->TakesValue) {
      if (equals != std::string::npos) {
        value = argument.substr(equals + 1);
      } else if (i + 1 < arguments.size()) {
        // The next argument is consumed whatever it looks like, even one starting with '-'.
        value = arguments[++i];
      } else {
        throw UsageError(std::string(name) + " needs a value");
      }
    } else if (equals != std::string::npos) {
      const std::optional<bool> on = ParseYesNo(std::string_view(argument).substr(equals + 1));
      if (!on)
        throw UsageError(key + " takes no value, or one of " + std::string(kYesNoWords) + " after '='");
      // Skipping values_ keeps Has false, while Flag can still tell "off" from "not given".
      if (!*on) {
        parsed.flagsOff_.insert(key);
        continue;
      }
    }
    // This copy must come before the move below, where emplace keeps the first value of a repeated
    // option.
    if (option->Repeats) parsed.repeated_[key].push_back(value);
    parsed.values_.emplace(key, std::move(value));
  }
  return parsed;
}

std::optional<bool> ParseYesNo(std::string_view word) {
  for (const std::string_view yes : {"yes", "true", "1"}) {
    if (SameNameIgnoringCase(word, yes)) return true;
  }
  for (const std::string_view no : {"no", "false", "0"}) {
    if (SameNameIgnoringCase(word, no)) return false;
  }
  return std::nullopt;
}

}  // namespace wexo::cli
