// Splitting the sign command as a shell would, and running it on the installer.
#include "cli/sign_command.h"

#include <string_view>

#include "cli/tool_error.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

// Splits a signing command into words by shell quoting rules, checks its placeholders and runs it
// as a child process, waiting for it to end. One scan in SplitCommand yields both forms of the
// command: words for a direct start, and a shell text in which placeholders have become positional
// parameters. ParseSignCommand refuses bad commands early and keeps the words; RunSignCommand puts
// the paths in and picks the direct start or, on POSIX only, the shell. Paths are put in after
// splitting, so their blanks and quotes never split a word.
extern char** environ;
#endif

namespace wexo::cli {

namespace {

constexpr std::string_view kIn = "{in}", kOut = "{out}", kInPlace = "{}";

// The placeholder at the start of text, or empty.
std::string_view PlaceholderAt(std::string_view text) {
  for (const std::string_view p : {kIn, kOut, kInPlace}) {
    if (text.starts_with(p)) return p;
  }
  return {};
}

// The result of one scan. Words and ShellText describe the same command, and a change to the
// quoting rules has to keep them in step. The three counts let ParseSignCommand check which
// placeholders go together.
struct Split {
  std::vector<std::string> Words;
  std::string ShellText;  // the text with each placeholder as "$1" or "$2", quoted for where it stands
  bool NeedsShell = false;
  bool Closed = true;
  int In = 0, Out = 0, InPlace = 0;
};

Split SplitCommand(std::string_view text) {
  Split split;
  enum class Quote { kNone, kSingle, kDouble } quote = Quote::kNone;
  bool inWord = false;
  std::string word;
  const auto endWord = [&]() {
    // Tests inWord rather than whether word is empty, so that '' or "" still gives an empty
    // argument.
    if (inWord) split.Words.push_back(word);
    word.clear();
    inWord = false;
  };
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    // Outside quotes the parameter brings its own double quotes, so {in} becomes "$1"; inside
    // double quotes a bare $1 is enough, as the shell does not split it there.
    if (const std::string_view p = PlaceholderAt(text.substr(i)); !p.empty() && quote != Quote::kSingle) {
      (p == kIn ? split.In : p == kOut ? split.Out : split.InPlace) += 1;
      const std::string parameter = p == kOut ? "$2" : "$1";
      split.ShellText += quote == Quote::kDouble ? parameter : "\"" + parameter + "\"";
      word += p;
      inWord = true;
      i += p.size();
      continue;
    }
    // Only single quotes get here, where the shell would not expand $1. The text closes them, adds
    // the parameter in double quotes and opens them again: 'a {in}' becomes 'a '"$1"''. A quote
    // was opened before, so inWord is already set.
    if (const std::string_view p = PlaceholderAt(text.substr(i)); !p.empty()) {
      (p == kIn ? split.In : p == kOut ? split.Out : split.InPlace) += 1;
      split.ShellText += "'\"" + std::string(p == kOut ? "$2" : "$1") + "\"'";
      word += p;
      i += p.size();
      continue;
    }
    // Other characters are copied unchanged, quotes and backslashes included, because the shell
    // does its own unquoting of ShellText.
    split.ShellText += c;
    ++i;
    if (quote == Quote::kSingle) {
      if (c == '\'')
        quote = Quote::kNone;
      else
        word += c;
      continue;
    }
    if (quote == Quote::kDouble) {
      if (c == '"') {
        // Within double quotes a backslash escapes only the characters in the list below; before
        // others it stays in the word, so "C:\dir" keeps its backslash.
        quote = Quote::kNone;
      } else if (c == '\\' && i < text.size() &&
                 std::string_view("\"\\$`\n").find(text[i]) != std::string_view::npos) {
        split.ShellText += text[i];
        word += text[i++];
      } else {
        // Variables and command substitution still work inside double quotes, while wildcards and
        // pipes are plain text there.
        if (c == '$' || c == '`') split.NeedsShell = true;
        word += c;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n') {
      endWord();
      continue;
    }
    // These two mean something to a shell only at the start of a word, so file~ or a#b does not
    // call for one.
    if (!inWord && (c == '~' || c == '#')) split.NeedsShell = true;
    // Set before the quote characters are looked at, so an opening quote alone starts a word.
    inWord = true;
    if (c == '\'') {
      quote = Quote::kSingle;
    } else if (c == '"') {
      quote = Quote::kDouble;
    } else if (c == '\\') {
      if (i < text.size()) {
        split.ShellText += text[i];
        word += text[i++];
      }
    } else {
      if (std::string_view("|&;<>()$`*?[").find(c) != std::string_view::npos) split.NeedsShell = true;
      word += c;
    }
  }
  // Words is filled even when a quote stays open, so callers must look at Closed first.
  split.Closed = quote == Quote::kNone;
  endWord();
  return split;
}

// word with its placeholders replaced in one pass, so that a path that reads like one stays as it is.
std::string Substituted(std::string_view word, const std::string& in, const std::string& out) {
  std::string result;
  for (std::size_t i = 0; i < word.size();) {
    const std::string_view p = PlaceholderAt(word.substr(i));
    if (p.empty()) {
      result += word[i++];
      continue;
    }
    result += p == kOut ? out : in;
    i += p.size();
  }
  return result;
}

#ifdef _WIN32
std::wstring Wide(const std::string& utf8) {
  // The length is passed explicitly, so the count has no terminating null and the string is
  // exactly that long.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

// One argument as the C runtime's parser of the command line reads it back.
std::wstring QuotedArgument(const std::wstring& word) {
  // An empty word must be quoted, or it would vanish from the command line and shift the arguments
  // after it.
  if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) return word;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : word) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only in front of a quote, so they are doubled there and one
    // more escapes the quote: a\"b is written with three backslashes before its quote. Before
    // other characters they stay as they are.
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}
#endif

}  // namespace

SignCommand ParseSignCommand(const std::string& text, const std::string& origin) {
  const Split split = SplitCommand(text);
  const auto refuse = [&](const std::string& why) { throw UsageError(origin + " " + text + ": " + why); };
  if (!split.Closed) refuse("a quote does not close");
  if (split.Words.empty()) refuse("names no program");
  // With no placeholder the command could not be told which file to sign.
  if (split.In + split.Out + split.InPlace == 0)
    refuse("names no file: put {} where the file signed in place goes, or {in} and {out}");
  if (split.InPlace != 0 && split.In + split.Out != 0)
    refuse("{} signs in place; it goes without {in} and {out}");
  // InPlace is zero and the sum is not, so exactly one of the two is missing when this refuses.
  if (split.InPlace == 0 && (split.In == 0 || split.Out == 0))
    refuse("{in} and {out} go together: the unsigned file and where the signed one goes");
#ifdef _WIN32
  if (split.NeedsShell) {
    refuse(
        "wexo runs the command without a shell, and it uses shell syntax (a pipe, a variable, ~ or a "
        "wildcard); name a program and its arguments, or put the commands in a script");
  }
#endif
  SignCommand command;
  command.Text = text;
  command.Words = split.Words;
  command.InPlace = split.InPlace != 0;
  command.NeedsShell = split.NeedsShell;
  return command;
}

void RunSignCommand(const SignCommand& command, const std::string& in, const std::string& out,
                    const std::string& output) {
  const std::string failed = "the sign command " + command.Text;
#ifdef _WIN32
  // CreateProcessW may write into its command line, so it needs a buffer of its own that can be
  // changed.
  std::wstring line;
  for (const std::string& word : command.Words)
    line += (line.empty() ? L"" : L" ") + QuotedArgument(Wide(Substituted(word, in, out)));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // The three handles count only with this flag, and the child gets them because inheriting is
  // turned on in the call.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_ERROR_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    throw InputError(output, failed + " cannot start (Windows error " + std::to_string(GetLastError()) + ")");
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  // Starts as a failure, so if the exit status cannot be read the signing does not pass as done.
  DWORD status = 1;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (status != 0) throw InputError(output, failed + " exited with status " + std::to_string(status));
#else
  std::vector<std::string> words;
  if (command.NeedsShell) {
    // After the script text sh takes $0 first, so "wexo-sign" fills that place and makes in $1 and
    // out $2, as SplitCommand numbered them.
    words = {"/bin/sh", "-c", SplitCommand(command.Text).ShellText, "wexo-sign", in, out};
  } else {
    for (const std::string& word : command.Words) words.push_back(Substituted(word, in, out));
  }
  std::vector<char*> argv;
  // argv points into the strings of words, which must not change or move until the spawn has
  // returned.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  // As system() does: a Ctrl-C reaches the signer, which ends, and the tool then cleans up after
  // it, rather than the tool ending with the signer still writing into its folder.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Ignored signals stay ignored across exec, so without this the signer would inherit the
  // ignoring set up below and a Ctrl-C would not end it.
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  struct sigaction ignore {
  }, interrupt{}, quit{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGINT, &ignore, &interrupt);
  ::sigaction(SIGQUIT, &ignore, &quit);
  pid_t pid = 0;
  // posix_spawnp returns the error number instead of setting errno, and it looks up a program name
  // without a slash in PATH.
  const int error = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  int status = 0;
  if (error == 0) {
    // A signal handled in the tool can interrupt the wait; it is repeated so that the signer is
    // not left running behind.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  ::sigaction(SIGINT, &interrupt, nullptr);
  ::sigaction(SIGQUIT, &quit, nullptr);
  // The errors are raised only now, after the old signal actions are back, so that a throw does
  // not leave the tool ignoring Ctrl-C. This test comes first because status is still 0 when
  // nothing was started.
  if (error != 0)
    throw InputError(output, failed + " cannot start " + words[0] + ": " + std::strerror(error));
  if (WIFSIGNALED(status))
    throw InputError(output, failed + " was ended by signal " + std::to_string(WTERMSIG(status)));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw InputError(output, failed + " exited with status " + std::to_string(WEXITSTATUS(status)));
#endif
}

}  // namespace wexo::cli
