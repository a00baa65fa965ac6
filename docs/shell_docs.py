#!/usr/bin/env python3
"""Writes the manual page wexo(1) and the bash completion of wexo from the help texts that the built
tool prints, so that neither can say anything the tool's own help does not.

  shell_docs.py --wexo PATH [--man OUT.1] [--completion OUT.bash]

The commands are those the tool's usage names ("wexo NAME ..."); each one's text is what
'wexo help NAME' prints. The completion's options are the words of a command's help that start
with a dash, and an option takes a value where its help writes one behind it: a name in capitals
(FILE, DIR, TEXT, N), a file name with an extension (OUT.txt, installer.wexo) or choices (x86|x64).
"""
import argparse
import re
import subprocess
import sys


def run(wexo, *arguments):
    result = subprocess.run([wexo, *arguments], capture_output=True, text=True, check=True)
    return result.stdout


def help_of(wexo, name):
    """What 'wexo help NAME' prints, or None for a command without a help text of its own."""
    result = subprocess.run([wexo, "help", name], capture_output=True, text=True)
    return result.stdout if result.returncode == 0 else None


def split_usage(text):
    """The text's first line, its usage block (the indented lines after 'Usage:') and the rest."""
    lines = text.rstrip("\n").split("\n")
    title, body = lines[0], lines[1:]
    usage, rest = [], body
    for i, line in enumerate(body):
        if line.startswith("Usage: "):  # a usage of one line, on the line of its heading
            return title, ["  " + line[len("Usage: "):]], body[:i] + body[i + 1:]
        if line == "Usage:":
            j = i + 1
            while j < len(body) and body[j].startswith(" "):
                j += 1
            usage, rest = body[i + 1:j], body[:i] + body[j:]
            break
    return title, usage, rest


def commands_of(tool_help):
    _, usage, _ = split_usage(tool_help)
    names = []
    for line in usage:
        match = re.match(r"\s+wexo ([a-z][a-z-]*)\b", line)
        if match and match.group(1) not in names:
            names.append(match.group(1))
    return names


# --- wexo(1) -------------------------------------------------------------------------------------

def roff_escape(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text.startswith((".", "'")) else text


def roff_body(lines):
    """Unindented lines become filled paragraphs; indented blocks keep their layout as written."""
    out, preformatted = [], False
    for line in lines:
        if not line.strip():
            if preformatted:
                out.append(".fi")
                preformatted = False
            out.append(".PP")
            continue
        indented = line.startswith(" ")
        if indented and not preformatted:
            out.append(".nf")
            preformatted = True
        elif not indented and preformatted:
            out.append(".fi")
            preformatted = False
        out.append(roff_escape(line))
    if preformatted:
        out.append(".fi")
    # No paragraph break at the start or the end of a section, and never two in a row.
    cleaned = []
    for line in out:
        if line == ".PP" and (not cleaned or cleaned[-1] == ".PP"):
            continue
        cleaned.append(line)
    while cleaned and cleaned[-1] == ".PP":
        cleaned.pop()
    return cleaned


def man_page(version, tool_help, helps):
    title, usage, rest = split_usage(tool_help)
    summary = title.split(": ", 1)[1].rstrip(".")
    page = [
        '.TH WEXO 1 "" "%s" "User Commands"' % roff_escape(version),
        ".SH NAME",
        "wexo \\- " + roff_escape(summary),
        ".SH SYNOPSIS",
        *roff_body(usage),
        ".SH DESCRIPTION",
        *roff_body(rest),
        ".SH COMMANDS",
    ]
    for name, text in helps:
        command_title, command_usage, command_rest = split_usage(text)
        page.append(".SS " + roff_escape("wexo " + name))
        summary_line = command_title.split(": ", 1)[1]
        page.append(roff_escape(summary_line[:1].upper() + summary_line[1:]))
        page.append(".PP")
        page.extend(roff_body(command_usage))
        page.append(".PP")
        page.extend(roff_body(command_rest))
    page += [".SH SEE ALSO", "The installer's layout: docs/format.md in the source; the README in "
             "/usr/share/doc/wexo/README.md where the package installs it."]
    return "\n".join(page) + "\n"


# --- bash completion ------------------------------------------------------------------------------

OPTION = re.compile(r"^-{1,2}[A-Za-z][\w-]*$")
VALUE = re.compile(r"[A-Z][A-Z0-9_.]*(\.[a-z]+)?|[a-z][\w-]*\.[a-z]+|\w+(\|\w+)+")


def options_of(text, command=None, commands=()):
    """The options a text names for COMMAND, each with the value it takes: None for a flag, else a
    kind: 'choices:a b', 'ext:txt', 'dir', 'file' or 'text'. Options that follow 'wexo OTHER' or
    another of COMMANDS, up to the end of that phrase, belong to that command and are left out."""
    # A one-dash word is an option where the text pairs it with a long one ("-o, --output",
    # "--quiet (-q)"); elsewhere it is another program's (osslsigncode's -in, sh's -c).
    clean = [w.strip("[()],:;.'") for w in text.split()]
    shorts = {w for i, w in enumerate(clean) if re.fullmatch(r"-[A-Za-z]", w) and any(
        n.startswith("--") for n in clean[max(i - 1, 0):i] + clean[i + 1:i + 2])}
    options = {}
    for line in text.split("\n"):
        raw = line.split()
        context = None
        for i, word in enumerate(raw):
            token = word.lstrip("[('").rstrip("]),:;.'")
            if i > 0 and raw[i - 1].lstrip("'") == "wexo" and re.fullmatch(r"[a-z][a-z-]*", token):
                context = token
            elif word in commands:
                context = word
            if OPTION.match(token) and (token.startswith("--") or token in shorts) and context in (None, command):
                value = raw[i + 1].lstrip("[(").rstrip("]),:;") if i + 1 < len(raw) else ""
                kind = None
                if VALUE.fullmatch(value) and not OPTION.match(value):
                    if "|" in value:
                        kind = "choices:" + value.replace("|", " ")
                    elif re.search(r"\.[a-z]+$", value):
                        kind = "ext:" + value.rsplit(".", 1)[1]
                    elif value == "DIR":
                        kind = "dir"
                    elif value in ("FILE", "OUT"):
                        kind = "file"
                    else:
                        kind = "text"
                if options.get(token) is None:
                    options[token] = kind
            if word.endswith((")", ".", ";", "'")):
                context = None
    return options


def takes_operand(name, tool_help):
    _, usage, _ = split_usage(tool_help)
    return any(re.match(r"\s+wexo %s [A-Z]" % re.escape(name), line) for line in usage)


def completion(tool_help, helps):
    _, usage, rest = split_usage(tool_help)
    common = options_of("\n".join(rest))
    names = [name for name, _ in helps]
    # The tool's own options: those on the usage lines of what is no command with a help of its own
    # ("wexo --version", "wexo version (also --version, -V)").
    top = ["--help", "-h"]
    for line in usage:
        match = re.match(r"\s+wexo (\S+)", line)
        if match and match.group(1) not in names:
            top += [w.strip("(),") for w in line.split() if OPTION.match(w.strip("(),"))]
    bare = [n for n in commands_of(tool_help) if n not in names and n != "help"]
    out = [
        "# bash completion for wexo: commands, options and the kind of file each option takes.",
        "# Generated from the tool's help texts by docs/shell_docs.py; do not edit.",
        "",
        "_wexo_files() {  # [EXTENSION]: files (of that extension only) and folders",
        "  local IFS=$'\\n'",
        "  compopt -o filenames 2>/dev/null",
        "  if [[ -n ${1-} ]]; then",
        "    COMPREPLY=($(compgen -d -- \"$cur\") $(compgen -f -X \"!*.$1\" -- \"$cur\"))",
        "  else",
        "    COMPREPLY=($(compgen -f -- \"$cur\"))",
        "  fi",
        "}",
        "",
        "_wexo() {",
        "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]}",
        "  COMPREPLY=()",
        "  if ((COMP_CWORD == 1)); then",
        "    COMPREPLY=($(compgen -W '%s' -- \"$cur\"))" % " ".join(names + bare + ["help"] + sorted(set(top))),
        "    return",
        "  fi",
        "  local command=${COMP_WORDS[1]}",
        "  if [[ $command == help ]]; then",
        "    ((COMP_CWORD == 2)) && COMPREPLY=($(compgen -W '%s' -- \"$cur\"))" % " ".join(names),
        "    return",
        "  fi",
        "  case \"$command $prev\" in",
    ]
    for name, text in helps:
        options = {**common, **options_of(text, name, names)}
        for option, kind in sorted(options.items()):
            if kind is None:
                continue
            if kind.startswith("choices:"):
                action = "COMPREPLY=($(compgen -W '%s' -- \"$cur\"))" % kind.split(":", 1)[1]
            elif kind.startswith("ext:"):
                action = "_wexo_files " + kind.split(":", 1)[1]
            elif kind == "dir":
                action = "compopt -o filenames 2>/dev/null; COMPREPLY=($(compgen -d -- \"$cur\"))"
            elif kind == "file":
                action = "_wexo_files"
            else:
                action = ":"
            out.append("    '%s %s') %s; return ;;" % (name, option, action))
    out += ["  esac", "  case $command in"]
    for name, text in helps:
        options = sorted({**common, **options_of(text, name, names)})
        operand = "_wexo_files exe" if takes_operand(name, tool_help) else ":"
        out.append("    %s)" % name)
        out.append("      if [[ $cur == -* ]]; then COMPREPLY=($(compgen -W '%s' -- \"$cur\")); "
                   "else %s; fi ;;" % (" ".join(options), operand))
    out += ["  esac", "}", "complete -F _wexo wexo", ""]
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--wexo", required=True)
    parser.add_argument("--man")
    parser.add_argument("--completion")
    args = parser.parse_args()
    tool_help = run(args.wexo, "--help")
    version = run(args.wexo, "--version").strip()
    helps = [(name, help_of(args.wexo, name)) for name in commands_of(tool_help) if name != "help"]
    helps = [(name, text) for name, text in helps if text is not None]
    if not helps:
        sys.exit("shell_docs.py: the tool's usage names no command")
    if args.man:
        with open(args.man, "w", encoding="utf-8") as f:
            f.write(man_page(version, tool_help, helps))
    if args.completion:
        with open(args.completion, "w", encoding="utf-8") as f:
            f.write(completion(tool_help, helps))


if __name__ == "__main__":
    main()
