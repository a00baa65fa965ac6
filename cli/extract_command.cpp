// wexo extract: writes the parts of a sound installer to files, the messages as a source that
// wexo pack takes back.
#include <iostream>
#include <memory>

#include "cli/code_page.h"
#include "cli/code_page_note.h"
#include "cli/commands.h"
#include "cli/file_io.h"
#include "cli/installer_inspection.h"
#include "cli/messages_source.h"
#include "cli/tool_error.h"
#include "pack/messages_file_writer.h"

namespace wexo::cli {

namespace {

using pack::Bytes;

// Shell quoting for the command line extract prints.
std::string ShellWord(const std::string& word) {
  if (!word.empty() &&
      word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./=:+,@%") ==
          std::string::npos) {
    return word;
  }
  std::string quoted = "'";
  for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ToUtf8(const std::string& text, unsigned codePage, const std::string& path,
                   const std::string& what) {
  try {
    return CodePageToUtf8(text, codePage);
  } catch (const ConversionError& e) {
    throw InputError(path, what + ": " + e.what());
  }
}

// The source that packs back into the same messages file and summary.
std::string MessagesSourceOf(const Inspection& walk, const std::string& path, bool quiet) {
  const std::optional<unsigned> noted = NotedCodePage(walk.MessagesFile);
  const unsigned codePage = noted.value_or(kDefaultCodePage);
  if (!noted && !quiet)
    Warn(path + ": the installer does not note its code page; its texts are taken as code page 1252");
  const auto texts = MessagesFileTexts(walk.MessagesFile);

  MessagesSource source;
  for (std::size_t id = 0; id < MessageCount; ++id) {
    source.Messages[id] = {ToUtf8(texts[id], codePage, path, "message " + std::to_string(id)), 1};
  }
  const pack::SummaryRecord& summary = *walk.Summary;
  source.Title = {ToUtf8(summary.Texts[0], codePage, path, "the setup title"), 1};
  for (std::size_t i = 0; i < kExtraSummaryTexts; ++i) {
    if (!summary.Texts[i + 1].empty()) {
      source.SummaryTexts[i] = {
          ToUtf8(summary.Texts[i + 1], codePage, path, "summary text " + std::to_string(i + 1)), 1};
    }
  }
  source.CodePage = codePage;
  if ((summary.Fixed[kSkipPromptByte] & kSkipPromptBit) != 0) source.SkipPrompt = true;
  auto fixed = summary.Fixed;
  fixed[kSkipPromptByte] = static_cast<std::uint8_t>(fixed[kSkipPromptByte] & ~kSkipPromptBit);
  if (std::any_of(fixed.begin(), fixed.end(), [](std::uint8_t b) { return b != 0; }))
    source.SummaryFixed = fixed;

  if (!quiet) {
    pack::MessageTexts raw;
    std::copy(texts.begin(), texts.end(), raw.begin());
    Bytes again = pack::WriteMessagesFile(raw);
    NoteCodePage(again, codePage);
    const bool sameLayout = again == walk.MessagesFile && walk.SummaryFixedStored == kSummaryFixedSize &&
                            walk.MessagesBlock->Deflated && walk.SetupDataBlock->Deflated;
    if (!sameLayout) {
      Warn(path +
           ": the installer was not made by wexo pack as it is (its messages file or blocks are laid out "
           "otherwise); packing what is extracted gives the same texts, but other bytes");
    }
  }
  return FormatMessagesSource(
      source, "Messages of " + path + ", turned from code page " + std::to_string(codePage) +
                  " into UTF-8 by wexo extract.\n"
                  "One message per line as ID=text; \\n is a line break, \\\\ a backslash.\n"
                  "The lines before the messages are the installer's settings; options given\n"
                  "to wexo pack take precedence over them.");
}

Bytes Range(const FileView& file, std::int64_t begin, std::int64_t end) {
  return file.Read(begin, static_cast<std::size_t>(std::max<std::int64_t>(0, end - begin)));
}

}  // namespace

int RunExtract(std::span<const std::string> arguments) {
  const CommandLine line = ParseCommandLine(arguments,
                                            {{"--stub", {}, true},
                                             {"--setup", {}, true},
                                             {"--messages", {}, true},
                                             {"--setup-data", {}, true},
                                             {"--disk-data", {}, true}},
                                            kExtractHelp);
  if (line.HelpShown) return kExitOk;
  const ParsedArguments& a = line.Arguments;
  const std::string& path = SingleOperand(a, "the installer to extract from");
  const auto stubPath = a.Value("--stub"), setupPath = a.Value("--setup"),
             messagesPath = a.Value("--messages"), setupDataPath = a.Value("--setup-data"),
             diskDataPath = a.Value("--disk-data");
  if (!stubPath && !setupPath && !messagesPath && !setupDataPath && !diskDataPath) {
    throw UsageError(
        "nothing to extract: give one or more of --stub, --setup, --messages, --setup-data, --disk-data");
  }

  const FileView file(path);
  std::unique_ptr<OutputFile> setupOut;
  if (setupPath) setupOut = std::make_unique<OutputFile>(*setupPath);
  InspectOptions options;
  options.InflateSetupProgram = setupOut != nullptr;
  options.ProgressLabel = "wexo extract: inflating the setup program";
  if (setupOut) options.Sink = [&setupOut](std::span<const std::uint8_t> piece) { setupOut->Write(piece); };
  const Inspection walk = InspectInstaller(file, options);
  if (walk.FirstFault)
    throw NotSoundError(
        path + ": nothing is extracted, since a check of the installer fails: " + walk.FirstFault->Text);

  const PayloadIndex& index = *walk.Index;
  const std::int32_t indexOffset = walk.Marker->IndexOffset;
  std::vector<std::unique_ptr<OutputFile>> outputs;
  const auto write = [&outputs](const std::optional<std::string>& outPath,
                                std::span<const std::uint8_t> bytes) {
    if (!outPath) return;
    outputs.push_back(std::make_unique<OutputFile>(*outPath));
    outputs.back()->Write(bytes);
  };
  if (stubPath) {
    Bytes stub = Range(file, 0, StubEnd(index, indexOffset));
    // The stub went in with its marker bytes zero.
    std::fill_n(stub.begin() + kMarkerOffset, kMarkerSize, std::uint8_t{0});
    write(stubPath, stub);
  }
  if (diskDataPath) write(diskDataPath, Range(file, index.DiskDataOffset, DiskDataEnd(index, indexOffset)));
  if (setupDataPath) write(setupDataPath, walk.SetupDataTail);
  if (messagesPath) {
    const std::string source = MessagesSourceOf(walk, path, line.Quiet);
    write(messagesPath, std::span(reinterpret_cast<const std::uint8_t*>(source.data()), source.size()));
  }
  if (setupOut) setupOut->Commit();
  for (const auto& out : outputs) out->Commit();

  if (!line.Quiet) {
    const auto word = [](const std::optional<std::string>& value, const char* placeholder) {
      return ShellWord(value.value_or(placeholder));
    };
    std::cout << "extracted from " << path << "; to pack it again:\n  wexo pack --stub "
              << word(stubPath, "STUB.exe") << " --setup " << word(setupPath, "SETUP.exe") << " --messages "
              << word(messagesPath, "MESSAGES.txt");
    if (setupDataPath || !walk.SetupDataTail.empty())
      std::cout << " --setup-data " << word(setupDataPath, "SETUP-DATA");
    if (diskDataPath || DiskDataEnd(index, indexOffset) > index.DiskDataOffset) {
      std::cout << " --disk-data " << word(diskDataPath, "DISK-DATA");
    }
    std::cout << " -o OUT.exe\n";
  }
  return kExitOk;
}

}  // namespace wexo::cli
