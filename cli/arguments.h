// The command-line parser of the wexo commands: options with and without values, and operands.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace wexo::cli {

struct OptionSpec {
  std::string_view Name;        // "--title"
  std::string_view Short = {};  // "-o", or empty
  bool TakesValue = false;
  std::string_view OldName = {};  // an earlier name still accepted: "--disk-data"
  bool Repeats = false;           // may be given more than once: each value is kept, in order
};

/// The options and operands of one command line.
class ParsedArguments {
 public:
  /// Whether the option was given; for a flag, given and not turned off ("--skip-prompt=no").
  bool Has(std::string_view name) const { return values_.count(std::string(name)) != 0; }
  /// A flag as given: on, off, or not given.
  std::optional<bool> Flag(std::string_view name) const;
  /// The value of an option that takes one, if it was given.
  std::optional<std::string> Value(std::string_view name) const;
  /// Every value of an option that may repeat, in the order given (its first is Value's).
  std::vector<std::string> Values(std::string_view name) const;
  const std::vector<std::string>& Operands() const { return operands_; }

 private:
  friend ParsedArguments ParseArguments(std::span<const std::string>, std::span<const OptionSpec>);
  std::map<std::string, std::string, std::less<>> values_;
  std::map<std::string, std::vector<std::string>, std::less<>> repeated_;
  std::set<std::string, std::less<>> flagsOff_;
  std::vector<std::string> operands_;
};

/// The words a yes-or-no setting takes everywhere: yes, no, true, false, 1, 0, in any case; none
/// for another word.
std::optional<bool> ParseYesNo(std::string_view word);
inline constexpr std::string_view kYesNoWords = "yes, no, true, false, 1 or 0";

/// Splits arguments along specs: "--name value", "--name=value", "-o value", a flag alone or as
/// "--flag=WORD" with a word of ParseYesNo; "--" ends the options. An option given by its old name counts as
/// given by its name. Raises UsageError for an unknown option, a missing value, a flag's word that is not yes
/// or no, or an option given twice.
ParsedArguments ParseArguments(std::span<const std::string> arguments, std::span<const OptionSpec> specs);

}  // namespace wexo::cli
