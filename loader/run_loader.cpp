// The program's entry: the outer error frame, the run clean-up, the payload locator and the error
// box. A run reads top-down: RunLoader, then the steps inside its clean-up scope, then the checks.
#include "loader/run_loader.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <string_view>

#include "loader/command_line.h"
#include "loader/hand_off.h"
#include "loader/payload_check.h"
#include "loader/run_files.h"
#include "messages/message_format.h"
#include "messages/message_table.h"
#include "platform/errors.h"
#include "platform/heap.h"
#include "platform/os.h"
#include "platform/scope_exit.h"

namespace wexo {

namespace {

void RunInCleanUpScope(LoaderState& state);
void RunCleanUp(LoaderState& state);
void ReleaseSummaryTexts(SetupSummary& summary) noexcept;
bool UnattendedRun() noexcept;
void ShowFatalErrorUnless(bool unattended, const char* text) noexcept;

// The text for an error that is none of ours and carries no text of its own.
constexpr const char* kUnexpectedErrorText = "Internal error: Unexpected exception";
// The switches of unattended runs: no prompt, as with /SP-, and no error box, so a deployment never
// hangs on a box nobody sees; the exit status reports the failure instead. /NB- is the loader's
// own; /S, /quiet and /qn are the ones deployment tools try first on an installer they do not know.
constexpr std::string_view kUnattendedSwitches[] = {"NB-", "S", "QUIET", "QN"};

}  // namespace

int RunLoader() noexcept {
  LoaderState state;
  // The summary's texts are kept until the run is over, which on the target is the program's end;
  // on the host one process runs the loader many times, so they go with the run.
  const ScopeExit releaseSummary([&state]() noexcept { ReleaseSummaryTexts(state.Summary); });

  state.Unattended = UnattendedRun();
  // The outer error frame: every error of the run ends here, in the one error box.
  try {
    RunInCleanUpScope(state);
    return state.ExitCode;
  } catch (const std::bad_alloc&) {
    ShowFatalErrorUnless(state.Unattended, EOutOfMemory().what());
  } catch (const std::exception& e) {
    ShowFatalErrorUnless(state.Unattended, e.what());
  } catch (...) {
    ShowFatalErrorUnless(state.Unattended, kUnexpectedErrorText);
  }
  return kExitFailed;
}

namespace {

// Asked once, before anything else, since it decides whether an error may show its box at all.
// A tail that cannot be read (no memory) counts as no switch: the box is then the only report.
bool UnattendedRun() noexcept {
  try {
    for (const std::string_view name : kUnattendedSwitches) {
      if (HasSwitch(name)) return true;
    }
    return false;
  } catch (...) {
    return false;
  }
}

void RunInCleanUpScope(LoaderState& state) {
  state.OwnPath = OwnExecutablePath();
  // Others may read the file while the run holds it, but nobody may write, rename or replace it.
  // A failed open needs no clean-up: the run clean-up is entered only behind it.
  state.OwnFile.OpenDenyingWriters(state.OwnPath);
  state.OwnFileOpen = true;

  // Closing the own file can raise and no destructor may, so the run clean-up is explicit code on
  // both ways out. An error it raises replaces the one that was passing.
  try {
    MatchRunningImage(state);
    LoadDigestRecord(state);
    LocatePayload(state);
    HandOffToSetup(state);
  } catch (...) {
    RunCleanUp(state);
    throw;
  }
  RunCleanUp(state);
}

void RunCleanUp(LoaderState& state) {
  // The temporary file goes even when the close below fails, so a close error cannot leave the
  // extracted setup program behind; the close error is still what the box reports.
  const ScopeExit removeTempFile([&state]() noexcept { RemoveRunFiles(state.TempName, state.TempFile); });
  if (state.OwnFileOpen) {
    state.OwnFileOpen = false;
    state.OwnFile.Close();
  }
}

void ShowFatalErrorUnless(bool unattended, const char* text) noexcept {
  if (!unattended) ShowFatalError(ShortText(text));
}

void ReleaseSummaryTexts(SetupSummary& summary) noexcept {
  for (CountedText& text : summary.Texts) FreeCountedText(text);
}

}  // namespace

void MatchRunningImage(LoaderState& state) {
  // The name the platform gave may lead to another file by now (a renamed installer and a decoy
  // in its place). The headers hold the marker, so a file whose headers are the running image's
  // is the installer that was started, and only that one can supply the payload.
  const ImageHeaders image = RunningImageHeaders();
  const std::size_t size = image.Bytes.size();
  if (size == 0) return;
  if (size > UINT32_MAX || static_cast<std::uint64_t>(state.OwnFile.Size()) < size) RaiseDamaged();
  const HeapPtr<std::uint8_t> file = HeapBytes(size);
  state.OwnFile.Seek(0);
  state.OwnFile.ReadExact(file.get(), static_cast<std::uint32_t>(size));
  for (std::size_t i = 0; i < size; ++i) {
    const bool mayDiffer = i >= image.MayDifferOffset && i - image.MayDifferOffset < image.MayDifferSize;
    if (!mayDiffer && file.get()[i] != image.Bytes[i]) RaiseDamaged();
  }
}

void LocatePayload(LoaderState& state) {
  // Held signed, as every comparison below is: a file past 2^31 - 1 bytes has a negative size.
  state.OwnFileSize = static_cast<std::int32_t>(state.OwnFile.Size());

  std::array<std::uint8_t, kMarkerSize> marker;
  state.OwnFile.Seek(kMarkerOffset);
  state.OwnFile.ReadExact(marker.data(), kMarkerSize);
  state.Marker = DecodeMarker(marker);
  if (state.Marker.Tag != kMarkerTag) RaiseDamaged();
  if (state.Marker.IndexOffsetNot != ~state.Marker.IndexOffset) RaiseDamaged();
  // Formed in 32 bits and wrapping, as on the target: an offset from 2^31 - 44 up passes here and
  // fails in the seek or the read that follows.
  const auto indexEnd =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(state.Marker.IndexOffset) + kIndexSize);
  if (indexEnd > state.OwnFileSize) RaiseDamaged();

  std::array<std::uint8_t, kIndexSize> index;
  state.OwnFile.Seek(state.Marker.IndexOffset);
  state.OwnFile.ReadExact(index.data(), kIndexSize);
  // The index names every offset and size the loader goes by, so its digest vouches for them all.
  CheckDigestOfBytes(state, DigestPart::kIndex, index);
  state.Index = DecodeIndex(index);
  if (state.Index.Signature != kIndexSignature) RaiseDamaged();
  // Signed, as every size here: a TotalSize from 2^31 up is negative and passes.
  if (state.OwnFileSize < state.Index.TotalSize) RaiseDamaged();
  // A negative size would reach the extraction as a count it cannot honour (-1 even means an
  // unlimited sink), so it is refused with the other index tests, before anything is extracted.
  if (state.Index.ExeCompressedSize < 0 || state.Index.ExeSize < 0) RaiseDamaged();
  // Nothing more of the index is tested here. The loader goes by the offsets alone, never by the
  // order of the parts or the gaps between them: each part proves itself where it is read, by its
  // signature, its CRCs or its checksum (and by its digest, with a record). That the parts follow
  // each other without a gap is the setup program's reader's rule, not the loader's.
}

void ShowFatalError(const ShortText& text) noexcept {
  // Room for 255 characters, one appended period and the NUL.
  std::array<char, ShortText::kMaxLength + 2> buffer{};
  std::memcpy(buffer.data(), text.View().data(), text.Length());
  if (!text.Empty() && static_cast<unsigned char>(text[text.Length() - 1]) > '.')
    std::strcat(buffer.data(), ".");
  PlayMessageBeep(kMbIconHand);
  // Without a loaded table the caption is null and the platform shows its own. The loader's own
  // texts are ASCII, which every code page of the messages shows as it is.
  ShowMessageBox(buffer.data(), MessageText(MsgIdErrorCaption), kMbOk | kMbIconHand, MessageCodePage());
}

}  // namespace wexo
