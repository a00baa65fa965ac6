// The program's entry: the outer error frame, the run clean-up, the payload locator and the error
// box. A run reads top-down: RunLoader, then the steps inside its clean-up scope, then the checks.
#include "loader/run_loader.h"

#include <array>
#include <cstring>
#include <exception>
#include <new>

#include "loader/command_line.h"
#include "loader/hand_off.h"
#include "messages/message_format.h"
#include "messages/message_table.h"
#include "platform/errors.h"
#include "platform/os.h"
#include "platform/scope_exit.h"

namespace wexo {

namespace {

void RunInCleanUpScope(LoaderState& state);
void RunCleanUp(LoaderState& state);
void ReleaseSummaryTexts(SetupSummary& summary) noexcept;

// The text for an error that is none of ours and carries no text of its own.
constexpr const char* kUnexpectedErrorText = "Internal error: Unexpected exception";

}  // namespace

int RunLoader() noexcept {
  LoaderState state;
  // The summary's texts are kept until the run is over, which on the target is the program's end;
  // on the host one process runs the loader many times, so they go with the run.
  const ScopeExit releaseSummary([&state]() noexcept { ReleaseSummaryTexts(state.Summary); });

  // The outer error frame: every error of the run ends here, in the one error box.
  try {
    RunInCleanUpScope(state);
  } catch (const std::bad_alloc&) {
    ShowFatalError(EOutOfMemory().what());
  } catch (const std::exception& e) {
    ShowFatalError(e.what());
  } catch (...) {
    ShowFatalError(kUnexpectedErrorText);
  }
  return 0;
}

namespace {

void RunInCleanUpScope(LoaderState& state) {
  state.OwnPath = QuotedParam(0);
  // A failed open needs no clean-up: the run clean-up is entered only behind it.
  state.OwnFile.Open(state.OwnPath);
  state.OwnFileOpen = true;

  // Closing the own file can raise and no destructor may, so the run clean-up is explicit code on
  // both ways out. An error it raises replaces the one that was passing.
  try {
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
  const ScopeExit removeTempFile([&state]() noexcept {
    if (!state.TempName.Empty()) RemoveTempFile(state.TempName);
  });
  if (state.OwnFileOpen) {
    state.OwnFileOpen = false;
    state.OwnFile.Close();
  }
}

void ReleaseSummaryTexts(SetupSummary& summary) noexcept {
  for (CountedText& text : summary.Texts) FreeCountedText(text);
}

}  // namespace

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
  state.Index = DecodeIndex(index);
  if (state.Index.Signature != kIndexSignature) RaiseDamaged();
  if (state.OwnFileSize < state.Index.TotalSize) RaiseDamaged();
  // A negative size would reach the extraction as a count it cannot honour (-1 even means an
  // unlimited sink), so it is refused with the other index tests, before anything is extracted.
  if (state.Index.ExeCompressedSize < 0 || state.Index.ExeSize < 0) RaiseDamaged();
}

void ShowFatalError(const ShortText& text) noexcept {
  // Room for 255 characters, one appended period and the NUL.
  std::array<char, ShortText::kMaxLength + 2> buffer{};
  std::memcpy(buffer.data(), text.View().data(), text.Length());
  if (!text.Empty() && static_cast<unsigned char>(text[text.Length() - 1]) > '.')
    std::strcat(buffer.data(), ".");
  PlayMessageBeep(kMbIconHand);
  // Without a loaded table the caption is null and the platform shows its own.
  ShowMessageBox(buffer.data(), MessageText(MsgIdErrorCaption), kMbOk | kMbIconHand);
}

}  // namespace wexo
