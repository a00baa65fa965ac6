// The help texts of the wexo tool: its usage, its commands and its exit status.
#include "cli/commands.h"

namespace wexo::cli {

// Defines the help texts of the tool as a whole and of its pack, info, list, verify and extract
// commands as constant views over string literals, which last as long as the program and need no
// code at start-up. Nothing ties them to the code that parses options or returns exit statuses, so
// a change of behaviour has to be repeated here by hand. The general text states the exit statuses
// once for every command, and the texts for info, list, verify and extract restate them in their
// own terms, so a status has to keep one meaning across them. Its usage block likewise shortens
// those of the commands.
const std::string_view kToolHelp =
    R"(wexo: builds Wexo installers, and shows, verifies and extracts what is inside them.

Usage:
  wexo pack [--stub STUB.exe | --arch x86|x64] --setup SETUP.exe --title TITLE -o OUT.exe
            [--messages MESSAGES.txt] [--skip-prompt] [--setup-data FILE]
            [--installation-data FILE] [--codepage N] [--icon APP.ico] [version fields]
  wexo pack ... --files DIR [--setup SETUP.exe] [folder options]
  wexo pack --project installer.wexo [options that override it]
  wexo info FILE [--json]
  wexo list FILE [--json]
  wexo verify FILE
  wexo extract FILE --all DIR
  wexo extract FILE [--stub OUT] [--setup OUT] [--messages OUT.txt] [--setup-data OUT]
                    [--installation-data OUT] [--files OUT-DIR]
  wexo help COMMAND
  wexo version (also --version, -V)

Every command takes --quiet (-q): no progress line, no warnings and no report of success (errors
and a failed verify are still printed), and --help (-h). A flag also takes a word after '=':
--skip-prompt=no; yes, no, true, false, 1 and 0 in any case, here as in project files and
messages sources. 'wexo help COMMAND' or
'wexo COMMAND --help' describes a command.
A progress line appears on standard error for inputs of 4 MB and more when it is a terminal.

Exit status:
  0  success; for verify: the installer is sound
  1  the file fails a check of the installer (verify; info and extract of a damaged file)
  2  the command line is wrong
  3  an input cannot be read or is refused, or an output cannot be written
  4  verify, info, list, extract: the loader's checks pass, but a part only the setup program
     reads fails (a packed folder's manifest or pieces among them)
)";

// Write this text out as plain data and don't pass it as a printf format: it holds %1, %n and "10
// %", which printf would take for conversions. In the raw literal a backslash stands for itself,
// so the escapes of the messages source (\n, \t, \\) appear just as a user types them. The literal
// ends at the first closing parenthesis directly followed by a double quote; wording that needs
// that pair inside, such as a quoted phrase ending in a parenthesis, calls for a raw string with
// its own delimiter.
const std::string_view kPackHelp = R"(wexo pack: writes an installer.

Usage:
  wexo pack [--stub STUB.exe | --arch x86|x64] --setup SETUP.exe --title TITLE -o OUT.exe
            [--messages MESSAGES.txt] [--skip-prompt] [--setup-data FILE]
            [--installation-data FILE] [--codepage N] [--icon APP.ico] [version fields]
            [--sign-command COMMAND] [--strict]
  wexo pack --project installer.wexo [options that override it]

  --arch x86|x64     without --stub: the bundled stub for 32-bit (x86, the default: it runs on
                     every Windows) or 64-bit Windows, from share/wexo/stubs beside the tool's
                     bin/ folder; with --stub: the architecture the stub must be
  --stub FILE        the loader stub: an "MZ" executable whose bytes 0x30 to 0x3B are zero
                     (unsigned; sign the installer after packing it)
  --setup FILE       the setup program the installer extracts and starts
  --title TITLE      the setup title, %1 of the start prompt (PromptText); may instead come
                     from a Title= line of the messages source, and with --files from the
                     product name
  -o, --output FILE  the installer to write: a file, not one of the inputs and not "-"; its
                     folder is made if missing (and taken away again if packing fails)
  --messages FILE    the messages source (below); "-" reads it from standard input. Without
                     it the loader speaks English: the texts of examples/messages-en.txt are
                     built in, and stand in for each loader message a source does not give
  --skip-prompt      start without asking (sets the summary's skip-prompt flag); set
                     already for --files with the stock setup program, whose window asks;
                     --skip-prompt=no clears it whatever the project or the messages say
  --strict           refuses, rather than warns about, a setup program that would not start
                     as the installer starts it: one that imports a DLL by name which is no
                     system DLL (KERNEL32, NTDLL, a KnownDLL or an API set), or an x64 program
                     in an x86 installer
  --setup-data FILE  the setup data that follows the summary record, for the setup program
  --installation-data FILE
                     the installation data, handed on to the setup program by offset
                     (--disk-data is the same option under its old name)
  --codepage N       the Windows code page of the texts: 1252 unless the source says otherwise;
                     874, 1250 to 1258, 932, 936, 949 and 950 are accepted
  --sign-command COMMAND
                     signs the finished installer: {in} is the unsigned file and {out} where
                     the signed one goes (osslsigncode sign -pkcs12 key.p12 -in {in} -out
                     {out}), or {} a file signed in place (signtool sign /a {}). The command is
                     split into words as a POSIX shell splits them ('...', "...", \) and run
                     without a shell, each path one whole argument; with shell syntax (a pipe,
                     ;, a variable, ~) it runs through /bin/sh -c with the paths as "$1" and
                     "$2" (the Windows build refuses it: name a script instead). The signer's
                     output goes to standard error. The signed file must pass wexo verify;
                     when the command fails or the file does not verify, nothing is written

The application's identity, which Explorer, the elevation prompt and download pages show:
  --icon FILE.ico          replaces the stub's icon with every image of the file
  --product-name TEXT      --product-version N.N.N.N   --file-version N.N.N.N
  --company-name TEXT      --file-description TEXT     --legal-copyright TEXT
  --original-filename NAME (default: the output's file name)
Each option replaces one field and keeps the others. Beneath them: the icon and version resource
the stub shows when it is an application's (a stub that extract took from an installer), else
the setup program's own (but its OriginalFilename; with --files, the product facts and the icon of
the --start-menu program instead), else a version resource whose FileDescription and ProductName
are the setup title; OriginalFilename is the output's file name unless given. The installer never
shows the bare stub's own "Wexo setup loader". The report of pack names where each field came
from (option, project, stub, setup program, program, title, default). A version is one to four
numbers of 0 to 65535 ("2.5" is 2.5.0.0); one given stands for the other.

A folder (the installation data becomes the folder, its manifest the setup data tail):
  --files DIR        packs DIR: files of alike kind in runs of up to 32 MiB, each one LZMA2 stream
                     (executables' code through the x86 branch filter), on every core, each file
                     with its SHA-256;
                     names Windows cannot hold, case collisions and links are refused. Without
                     --setup the stock setup program of --arch installs it (share/wexo/setup)
  --folder-name NAME the installation folder's default name (default: the product name)
  --app-id ID        the application id of the uninstall entry, by which upgrades find the
                     installed copy (default: a UUID made from the company and product names;
                     the first pack of a --project writes it there as AppId=, so that renaming
                     either keeps it; without a project pack warns)
  --start-menu PATH[=NAME]
                     the folder's program to put in the Start menu ('\' or '/' between names),
                     named NAME (default: the product name); again for more shortcuts, the
                     first being the program the last page starts and the entry's icon shows
  --desktop-shortcut a check box on the folder page, ticked: a desktop shortcut to the first
                     --start-menu program
  --license FILE     a page before the folder's with FILE (UTF-8 text, or RTF from "{\rtf"),
                     which the user must accept; /S, /quiet, /qn and /NB- accept it
  --all-users        install for all users: the stub's manifest asks Windows for elevation
                     (requireAdministrator), and the setup program refuses to run without it
  --scope user|machine|either
                     user (the default) or machine (--all-users) fixed, or either: the folder
                     page offers both, and elevation is asked for when all users is chosen
  --url URL          the uninstall entry's link to the product (URLInfoAbout)
  --help-url URL     its link for help (HelpLink)
  --associate EXT[=PROGID[,DESCRIPTION]]
                     files of the extension open with the first --start-menu program (a
                     ProgId with its icon and "PROGRAM" "%1"), removed on uninstall while still
                     the setup's; again for more types
  --compression max  the smallest: LZMA2 with a 64 MiB dictionary over runs of up to 512 MiB, one
                     thread each (several times the pack time)
  --compression zstd  zstd runs: about 10 % larger, faster to install
  --compression deflate  1 MiB deflated pieces, as releases before zstd wrote (larger; faster)
The product name, version and publisher it carries are the version resource's (--product-name,
--product-version, --company-name); the name is the title where there is none.

  --project FILE     takes every setting from a project file (installer.wexo by convention;
                     wexo extract --all writes one); options given beside it win
A project file is UTF-8 text with one Key=value line per setting, keys in any case, # comment
lines. Paths are relative to the project file's folder; a value is taken as written (no escapes),
without the blanks around it. Keys: Stub, Arch (x86|x64), Setup, Messages, Title, Icon,
ProductName, ProductVersion, FileVersion, CompanyName, FileDescription, LegalCopyright,
OriginalFilename, SetupData, InstallationData, SkipPrompt (yes|no), CodePage, Output, Sign (as
--sign-command). A stub or --arch on the command line puts aside both Stub and Arch, and the
icon and version fields the project's stub shows go along to the new stub.
The version resource in full, as extract --all writes it: every string field (Version.NAME= for
one beyond the keys above, as Version.Comments=), FileVersionNumber and ProductVersionNumber where
the fields' texts are no version ("2.5 beta"), FileFlagsMask, FileFlags, FileOS, FileType,
FileSubtype, VersionLanguage and VersionCodePage (decimal, or hex after 0x). A version field may
be empty; one in double quotes takes \", \\, \n, \r and \t, for blanks at its ends and line breaks.
For a folder: Files, FolderName, AppId, StartMenu, AllUsers (yes|no), Compression (default|max|zstd|deflate),
DesktopShortcut (yes|no), License, Scope, Url, HelpUrl, Associate; StartMenu and Associate may
stand on several lines, one value each.

The installer is written to a temporary file beside OUT and renamed to OUT once it is complete,
so a failure never leaves a partial OUT. The same inputs always give the same bytes.

The messages source is UTF-8 text with one message per line as ID=text. ID is 0 to 147 or the
name of one of the loader's own messages, in any case: ErrorCaption (62), TempFileFailed (86),
LaunchFailed (87), PromptCaption (110), FilesDamaged (111), PromptText (114, %1 is the setup
title). The text is everything after the first '=', blanks included; \n is a line break, \r a
carriage return, \t a tab and \\ a backslash. Blank lines and lines that start with # are
ignored; ids not given are empty texts, but for the loader's own, which keep the built-in ones.
These lines set the installer's settings instead; options given to wexo pack take precedence:
  Title=TEXT             the setup title (summary text 0)
  CodePage=N             the code page, as --codepage
  SkipPrompt=yes|no      as --skip-prompt (also true|false, 1|0)
  SummaryText1..6=TEXT   the summary's further texts, for the setup program
  SummaryFixed=HEX       the summary's 53 fixed bytes as 106 hex digits
Texts are converted to the code page with the C library's iconv.

pack refuses, naming the file and the reason (exit status 3): a stub that is no "MZ" file, whose
bytes 0x30 to 0x3B are not zero (one that already carries a payload gets a hint) or that is
signed; a missing or unreadable input; an output that is one of the inputs (by file identity,
through links too); an unknown name (with the nearest known one) or an id out of range or given
twice; a text that cannot be written in the code page (with the line and the character); a
caption or error text of the loader above 255 bytes in the code page, or the prompt above 255
once the title stands in its %1, since the loader's box would cut it; a messages file above 65528
bytes; an installer above 2^31 - 1 bytes; a summary record above 65535 bytes; a setup program
that is no Windows program (MZ and PE headers that parse, marked executable, not a DLL, the GUI
or console subsystem), saying what is wrong; an .ico that is not sound, with the reason; a stub
whose resources cannot be rewritten, or of another architecture than --arch asks.
Warnings follow only for an installer that is written: a loader message left empty, a %n that no
value fills in the loader's messages, a text with blanks right after its '=' or at its end, a
64-bit setup program in an x86 installer (it cannot start on 32-bit Windows).
)";

// The verdict words and the exit statuses are two forms of one result and have to change together:
// "sound" goes with 0, "loader-refuses" with 1 and "reader-refuses" with 4. Scripts compare the
// JSON words literally, so rewording one breaks them even where the meaning stays. A damaged file
// still gives output, so a script has to look at the verdict or the status and can't take printed
// fields as proof of a sound installer. For a packed folder, WithFolderJson adds a "folder" member
// to the same object, null when the installer carries none, so its presence alone tells nothing.
const std::string_view kInfoHelp = R"(wexo info: shows what an installer holds, without running anything.

Usage:
  wexo info FILE [--json]

Shows the payload marker and the index with all their fields, the layout of every part (offset,
stored or deflated, sizes, chunk count), the stub's architecture (from its PE header), its icon
and its version numbers and fields (from its resources), each field with where it came from as
far as the installer tells: the setup program (read back from inside the installer, up to 64 MB),
the title, default (the installer's file name), the bare stub's, or given (an option, the
project or the stub handed to pack), the certificate table if the file is signed and whether
the payload ends before it, the setup title, the skip-prompt flag, the code page, the setup
program's sizes and Adler-32 as the index declares them, and the loader's six messages.
--json writes the same as one JSON object for scripts, with "verdict": "sound", "loader-refuses"
or "reader-refuses" beside "fault". A damaged file is shown as far as it can be read, with the
first fault found. Exit status as verify's: 0 sound, 1 the loader refuses it, 4 the loader starts
it but the setup program's reader refuses a part only it reads.
)";

// The checks have two levels, and the status tells which one failed. A setup program whose
// Adler-32 doesn't match ends in 1, since the loader itself would stop there; a packed folder
// whose manifest breaks a rule ends in 4, since the loader would still start the setup program and
// the fault shows later. Pack's --sign-command depends on the same checks, as the signed file must
// pass them before it is kept. The sentence quoted for the second level is a hand-made copy broken
// over two lines, so a search for the whole sentence misses it here; reword both together.
const std::string_view kVerifyHelp =
    R"(wexo verify: checks an installer as the loader does, without running anything.

Usage:
  wexo verify FILE

Runs the loader's own checks through the loader's own reading code, including a full inflate of
the setup program and its Adler-32, and beyond them the parts that only the setup program reads
(the rest of the setup data, the form of the messages file) and, in a signed file, that the
payload ends before the certificate table.
Prints "OK", or exactly the text the loader would show in its error box, or, for a fault that
only the setup program would meet, "The loader's own checks pass, but a part that only the setup
program reads fails its check."; below it one line of detail: which check failed at which offset, and for a file
shorter than its index says, that it looks like an incomplete download. The texts of the
installer are shown in UTF-8.
Exit status 0 for OK; 1 when the loader's own checks fail (the loader would show its box); 4 when
they pass but a part that only the setup program reads fails its check.
)";

// The names listed under --all are a contract with pack: installer.wexo refers to the other files
// by name, with paths relative to its own folder, so the whole directory can be moved and still be
// packed again. Renaming a part or a project key means changing the extraction, the project reader
// and the text for pack in one step, or the promised byte-for-byte round trip breaks. The --files
// target must not exist beforehand because ExtractFolder commits the folder once every file has
// checked out; merging into an existing folder would lose that all-or-nothing result. DIR of
// --all, by contrast, may already be there.
const std::string_view kExtractHelp = R"(wexo extract: writes the parts of an installer to files, for audits.

Usage:
  wexo extract FILE --all DIR
  wexo extract FILE [--stub OUT] [--setup OUT] [--messages OUT.txt] [--setup-data OUT]
                    [--installation-data OUT]

  --all DIR           every part into the folder DIR (made if missing), under these names:
                      stub.exe, setup.exe, messages.txt, setup-data.bin, installation-data.bin,
                      icon.ico (every image of the installer's icon, as packed), and
                      installer.wexo, the project file that names them all with every field of
                      the version resource, for 'wexo pack --project DIR/installer.wexo' (an
                      installer that shows the bare stub's own identity gives neither)
  --stub OUT          the loader stub, with its payload marker cleared again
  --setup OUT         the setup program, inflated and checked against its Adler-32
  --messages OUT.txt  the messages as a messages source in UTF-8, with the title, the code page
                      and the other settings, that wexo pack takes back
  --setup-data OUT    the setup data behind the summary record
  --installation-data OUT
                      the installation data (--disk-data is the same option under its old name)
  --files OUT-DIR     the folder an installer packed with --files carries, recreated in OUT-DIR
                      (which must not exist) with its times and read-only bits, once every file
                      had its SHA-256; --all puts it in DIR/files and names it in Files=

Packing what extract writes gives the installer back byte for byte; the command to do so is
printed at the end. Nothing is written from a damaged installer (exit status 1, or 4 when only
a part that the setup program reads fails its check, as with verify), and no output may be the
installer itself.
)";

}  // namespace wexo::cli

namespace wexo::cli {

// A const at namespace scope has internal linkage in C++ unless an earlier declaration in the same
// translation unit says extern. This line gives the definition below external linkage; without
// such a declaration the constant would stay private to this file, and other files that use it
// through files_command.h would fail to link. It has to come before the definition and keep the
// name, type and namespace of the header's declaration. Repeating the declaration is harmless, so
// it may stay even if that header gets included here as well.
extern const std::string_view kListHelp;  // declared in files_command.h
// The statuses follow the two fields that FolderReport keeps apart: an installer without a folder
// (Carried false) is a wrong use of the command and gives 2, while a folder that is there but
// fails a check (Fault set) gives 4. For example, one altered byte in a packed file breaks its
// SHA-256, so the result is 4 with no rows at all, not a listing that lacks one entry. That rule
// is why the content has to be checked in full before the first row is printed, and why listing a
// large folder takes time in proportion to its data, not to its number of entries.
const std::string_view kListHelp = R"(wexo list: lists the folder an installer packed with --files carries.

Usage: wexo list [--json] [--quiet] INSTALLER

Prints one line per entry, as tar -tv does: 'd' for a folder or '-' for a file, 'r' for read-only,
'h' for hidden, the size in bytes, the modification time (UTC) and the path ('\' between names).
--json prints the same as a JSON array, with each file's SHA-256.

Every file is read to its SHA-256 first, as verify and the setup program read it, so that nothing
is listed that would not install; nothing is printed for a folder that fails.

Exit status: 0 listed; 1 the loader's own checks fail; 4 the manifest breaks a rule, or a file's
pieces or SHA-256 do not hold (only the setup program reads them, so a fault of the second level,
as verify reports it); 2 command line wrong, or the installer carries no folder; 3 the installer
cannot be read.
)";

}  // namespace wexo::cli
