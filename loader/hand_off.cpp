// The second half of a run: load the messages, test the setup data, read the summary, ask the user,
// extract the setup program into a temporary file, then start it and wait. HandOffToSetup reads
// top-down in the order of the run; the steps follow it in the same order.
#include "loader/hand_off.h"

#include <array>
#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "format/wexo_layout.h"
#include "loader/command_line.h"
#include "loader/launch_wait.h"
#include "loader/payload_check.h"
#include "loader/run_files.h"
#include "loader/run_loader.h"
#include "messages/message_format.h"
#include "messages/message_table.h"
#include "messages/messages_file.h"
#include "platform/errors.h"
#include "platform/heap.h"
#include "platform/os.h"
#include "platform/scope_exit.h"
#include "storage/block_reader.h"
#include "storage/counted_record.h"
#include "storage/stream_inflater.h"
#include "storage/zlib_errors.h"

namespace wexo {

namespace {

void TestSetupDataSignature(LoaderState& state);
void ReadSummary(LoaderState& state);
bool StartConfirmed(const LoaderState& state);
void ObtainTempFile(LoaderState& state);
void ExtractSetupProgram(LoaderState& state);
void InflateSetupProgram(LoaderState& state);
void CheckExtractedProgram(LoaderState& state, std::int64_t size);
bool PathNeedsQuotes(std::string_view path);
std::string HandOffParams(const LoaderState& state);

constexpr char kHandOffParamsPattern[] = WEXO_HAND_OFF_PATTERN;
constexpr std::string_view kSkipPromptSwitch = "SP-";
// The loader's own text, as the run's other internal failures have: no messages text fits it.
constexpr const char* kPromptNotShownText = "The start prompt could not be shown";
// The reread of the extracted program goes in pieces of this size.
constexpr std::uint32_t kRereadSize = 32768;

}  // namespace

void HandOffToSetup(LoaderState& state) {
  // From here on errors speak the installation's language and the error box has its caption. The
  // texts come through the handle already held, so no other file can supply them. Each part's
  // digest is checked before a byte of it is used.
  CheckDigestOfRange(state, DigestPart::kMessages, state.Index.MessagesOffset);
  LoadMessageTable(state.OwnFile, state.Index.MessagesOffset);
  CheckDigestOfRange(state, DigestPart::kSetupData, state.Index.SetupDataOffset);
  TestSetupDataSignature(state);
  ReadSummary(state);
  if (!StartConfirmed(state)) {  // nothing has been created yet
    state.ExitCode = kExitCancelled;
    return;
  }
  ObtainTempFile(state);  // from here on the run clean-up deletes it
  ExtractSetupProgram(state);
  // The setup program reads the installer by its path. The own file stays held (readers only)
  // until it has ended, so that nobody can rename the installer meanwhile and put a decoy at that
  // path for it to read; the run clean-up closes it. Where a folder of the path can still be
  // renamed, the record lets the setup program's reader refuse a file that is not this one.
  const std::string params = HandOffParams(state);
  // A setup program built for the ANSI code page must see the arguments a wide one sees, or it
  // could read another /DIR= than the user gave: such a line is not handed on at all.
  if (!AnsiSplitAgrees(params)) RaiseMessage(MsgIdLaunchFailed);
  if (!AloneInPrivateDirectory(state.TempName)) RaiseMessage(MsgIdLaunchFailed);
  if (state.HasDigests) SetStartedProgramsEnvironment(WEXO_DIGEST_ENVIRONMENT, LowerHex(state.DigestBytes));
  state.ExitCode = static_cast<int>(LaunchAndWait(state.TempName, params));
}

namespace {

void TestSetupDataSignature(LoaderState& state) {
  std::array<std::uint8_t, kSetupDataSignature.size()> signature;
  state.OwnFile.Seek(state.Index.SetupDataOffset);
  state.OwnFile.ReadExact(signature.data(), static_cast<std::uint32_t>(signature.size()));
  if (signature != kSetupDataSignature) RaiseDamaged();
}

void ReadSummary(LoaderState& state) {
  // The translating scope: damaged data is the damaged payload; every other error passes as it is.
  // The reader is closed and released before the translation, by the guards inside.
  try {
    const HeapPtr<ChunkedBlockReader> reader = HeapNew<ChunkedBlockReader>();
    OpenBlockReader(state.OwnFile, *reader);  // the file stands right behind the signature
    const ScopeExit closeReader([&reader]() noexcept { CloseBlockReader(*reader); });
    ReadCountedRecord(*reader, state.Summary.Texts.data(), kSummaryTextCount, state.Summary.Fixed);
  } catch (const EZlibDataError&) {
    RaiseDamaged();
  }
}

bool StartConfirmed(const LoaderState& state) {
  if (SkipPromptSet(state.Summary.Fixed)) return true;
  if (state.Unattended || HasSwitch(kSkipPromptSwitch)) return true;
  PlayMessageBeep(kMbIconQuestion);
  const ShortText prompt = FormatMessageId1(MsgIdPromptText, ShortText(state.Summary.Texts[0]));
  const int answer = ShowMessageBox(prompt.CStr(), MessageText(MsgIdPromptCaption),
                                    kMbYesNo | kMbIconQuestion, MessageCodePage());
  // A prompt that could not be shown (0: no window system, or a box helper missing) was never
  // answered: reading it as No would tell a deployment tool that the user cancelled.
  if (answer != kIdYes && answer != kIdNo) throw Exception(kPromptNotShownText);
  return answer == kIdYes;
}

void ObtainTempFile(LoaderState& state) {
  // The file comes open and held: nobody else may write, delete or rename it from its creation on.
  if (!MakeTempFile(state.TempName, state.TempFile)) RaiseMessage(MsgIdTempFileFailed);
}

void ExtractSetupProgram(LoaderState& state) {
  state.OwnFile.Seek(state.Index.ExeOffset);
  // On an error the file stays open; the run clean-up closes it as it removes it.
  InflateSetupProgram(state);
  const std::int64_t size = state.TempFile.Position();
  // The platform starts no program that a handle holds for writing: the writing handle is traded
  // (its failed close reported) for one that reads, without letting go of the file.
  state.TempFile.HoldForReading();
  CheckExtractedProgram(state, size);
}

void InflateSetupProgram(LoaderState& state) {
  std::uint32_t adler = 0;
  // The translating scope of the extraction; a sink bounded by ExeSize that fills up is damage too.
  try {
    if (!InflateSection(InflateSource::File(state.OwnFile, state.Index.ExeCompressedSize),
                        InflateSink::File(state.TempFile, state.Index.ExeSize), adler)) {
      RaiseDamaged();
    }
  } catch (const EZlibDataError&) {
    RaiseDamaged();
  }
  // ExeSize is a bound, not a length: a stream that ends early is sound when its bytes carry the
  // index's checksum.
  if (adler != static_cast<std::uint32_t>(state.Index.ExeAdler32)) RaiseDamaged();
}

// What the handle that stays until the start holds must be what was written, byte for byte, or
// nothing is started. With a digest record that is the setup program's SHA-256, which no edit in
// the window between the two handles can keep; without one (a stub that reserves no record), the
// Adler-32 of the index.
void CheckExtractedProgram(LoaderState& state, std::int64_t size) {
  state.TempFile.Seek(0);
  if (state.TempFile.Size() != size) RaiseMessage(MsgIdLaunchFailed);
  if (state.HasDigests && size != state.Digests.Size(DigestPart::kSetupProgram))
    RaiseMessage(MsgIdLaunchFailed);
  const HeapPtr<std::uint8_t> buffer = HeapBytes(kRereadSize);
  std::uint32_t adler = 1;
  std::optional<Sha256> hash;  // made only when used: it may load the system's hashing
  if (state.HasDigests) hash.emplace();
  for (std::int64_t left = size; left > 0;) {
    const auto count = static_cast<std::uint32_t>(left < kRereadSize ? left : kRereadSize);
    state.TempFile.ReadExact(buffer.get(), count);
    if (hash) {
      hash->Update(buffer.get(), count);
    } else {
      adler = Adler32Update(adler, buffer.get(), static_cast<std::uint16_t>(count));
    }
    left -= count;
  }
  if (hash) {
    if (hash->Final() != state.Digests.Digest(DigestPart::kSetupProgram)) RaiseMessage(MsgIdLaunchFailed);
  } else if (adler != static_cast<std::uint32_t>(state.Index.ExeAdler32)) {
    RaiseMessage(MsgIdLaunchFailed);
  }
}

// The own path is quoted when, and only when, it or its ANSI form holds a blank, a tab or a
// quotation mark: the setup program must be able to split its command line on long file names,
// an ANSI one included (U+3000 reaches it as a blank), and a plain path gives exactly the text of
// the pattern. A path whose ANSI form holds a quotation mark cannot be quoted soundly; the check
// of the whole line then refuses it.
bool PathNeedsQuotes(std::string_view path) {
  if (wexo_hand_off_quotes(path.data(), path.size()) != 0) return true;
  const std::string ansi = SystemCodePageForm(path);
  return wexo_hand_off_quotes(ansi.data(), ansi.size()) != 0 ||
         ansi.find(WEXO_HAND_OFF_QUOTE) != std::string::npos;
}

std::string HandOffParams(const LoaderState& state) {
  const std::string_view path = state.OwnPath;
  const std::string ownPath = PathNeedsQuotes(path)
                                  ? WEXO_HAND_OFF_QUOTE + std::string(path) + WEXO_HAND_OFF_QUOTE
                                  : std::string(path);
  const std::string tail = CommandTail();
  const std::string_view texts[] = {ownPath, tail};
  const std::int32_t numbers[] = {state.Index.MessagesOffset, state.Index.SetupDataOffset,
                                  state.Index.DiskDataOffset};
  // The pattern is filled by hand rather than with printf, which would bring a whole formatter
  // into the stub for three numbers. Nothing is cut: the platform refuses a line it cannot take.
  std::string params;
  std::size_t nextText = 0, nextNumber = 0;
  for (const char* p = kHandOffParamsPattern; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      params.append(texts[nextText++]);
      ++p;
    } else if (p[0] == '%' && p[1] == 'd') {
      char digits[12];
      const auto end = std::to_chars(digits, digits + sizeof digits, numbers[nextNumber++]).ptr;
      params.append(digits, static_cast<std::size_t>(end - digits));
      ++p;
    } else {
      params += *p;
    }
  }
  return params;
}

}  // namespace

}  // namespace wexo
