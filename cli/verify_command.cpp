// wexo verify: the loader's own verdict on an installer, with one line of detail from the tool's
// structural walk.
#include <iostream>

#include "cli/code_page.h"
#include "cli/code_page_note.h"
#include "cli/commands.h"
#include "cli/file_io.h"
#include "cli/files_command.h"
#include "cli/installer_inspection.h"
#include "cli/loader_run.h"
#include "cli/tool_error.h"

namespace wexo::cli {

namespace {

constexpr std::string_view kNotSoundText =
    "The loader's own checks pass, but a part that only the setup program reads fails its check.";

constexpr std::string_view kWalkStricterText =
    "The loader would start it, but the tool's walk of the loader's checks finds a fault.";

std::string Sentence(std::string text) {
  if (!text.empty() && text.front() >= 'a' && text.front() <= 'z')
    text.front() = static_cast<char>(text.front() - 'a' + 'A');
  return text;
}

std::string SoundDetail(const Inspection& walk) {
  std::string detail = "the setup program inflates to " + std::to_string(walk.SetupProgramSize) +
                       " bytes with the Adler-32 the index declares; the payload ends at " +
                       DescribeOffset(walk.Marker->IndexOffset + std::int64_t{kIndexSize});
  if (walk.Certificate.Present)
    detail += ", before the certificate table at " + DescribeOffset(walk.Certificate.Offset);
  if (walk.Digests.State == DigestRecordState::kFilled)
    detail += "; every part has the SHA-256 of the stub's digest record";
  return detail;
}

}  // namespace

int RunVerify(std::span<const std::string> arguments) {
  const CommandLine line = ParseCommandLine(arguments, {}, kVerifyHelp);
  if (line.HelpShown) return kExitOk;
  const std::string& path = SingleOperand(line.Arguments, "the installer to verify");

  const FileView file(path);
  InspectOptions options;
  options.ProgressLabel = "wexo verify: inflating the setup program";
  const Inspection walk = InspectInstaller(file, options);
  const std::uint64_t programSize = walk.Index ? static_cast<std::uint64_t>(walk.Index->ExeSize) : 0;
  // The record as the started stub finds it in its image, also when the walk stopped before it.
  const std::optional<std::vector<std::uint8_t>> record = StubDigestRecord(file);
  const LoaderOutcome outcome = RunLoaderOnInstaller(path, programSize, record);

  // The box text is in the installer's code page, the terminal reads UTF-8.
  const unsigned codePage = NotedCodePage(walk.MessagesFile).value_or(kDefaultCodePage);
  if (outcome.ErrorText) {
    std::cout << CodePageToUtf8ForDisplay(*outcome.ErrorText, codePage) << "\n"
              << (walk.FirstFault ? Sentence(walk.FirstFault->Text)
                                  : "The tool's own walk of the file finds no fault at a known offset.")
              << "\n";
    return kExitNotSound;
  }
  if (!outcome.Started)
    throw InputError(path, "the loader neither started the setup program nor showed an error");
  if (const auto warning = UnprotectedWarning(record); warning && !line.Quiet) Warn(*warning);
  switch (walk.Level) {
    case Verdict::kSound:
      break;
    case Verdict::kReaderRefuses:
      std::cout << kNotSoundText << "\n" << Sentence(walk.FirstFault->Text) << "\n";
      return kExitReaderRefuses;
    case Verdict::kLoaderRefuses:
      // The walk states the loader's checks; the loader passing what it refuses is a fault of ours,
      // and the file is still not sound.
      std::cout << kWalkStricterText << "\n" << Sentence(walk.FirstFault->Text) << "\n";
      return kExitNotSound;
  }
  // A packed folder: its manifest, every piece and every SHA-256, as the setup program reads them.
  const FolderReport folder = InspectFolder(path, true, "wexo verify: checking the folder");
  if (folder.Fault) {
    std::cout << kNotSoundText << "\n" << Sentence(*folder.Fault) << "\n";
    return kExitReaderRefuses;
  }
  if (!line.Quiet) std::cout << "OK\n" << Sentence(SoundDetail(walk)) << "\n";
  if (!line.Quiet && folder.Carried) {
    std::cout << "The folder's " << folder.Files << " files (" << folder.Total
              << " bytes) and its installation data have the SHA-256s its manifest keeps\n";
  }
  return kExitOk;
}

}  // namespace wexo::cli
