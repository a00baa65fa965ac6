// Fuzzes the messages file loader: a loaded table refers only into its own buffer, which holds the
// file as the block does; a sound file is always loaded with its texts where the sizes put them;
// every refusal leaves the table empty with one of the loader's texts; nothing stays open or held.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/block_reference.h"
#include "fuzz/fuzz_inputs.h"
#include "messages/message_table.h"
#include "messages/messages_file.h"
#include "messages/messages_file_format.h"
#include "platform/byte_file.h"
#include "platform/errors.h"
#include "platform/host/fault_injection.h"

namespace {

using namespace wexo;

enum class Verdict { kMustLoad, kMustRefuse, kTooLarge, kEither };

struct Expectation {
  Verdict verdict = Verdict::kEither;
  std::int32_t totalSize = 0;
  std::array<std::size_t, MessageCount> offsets{};  // of each text, when the file must load
};

// What these plain bytes must lead to; for a damaged block only what a load may not do is binding.
Expectation Expect(std::span<const std::uint8_t> plain) {
  Expectation e;
  e.verdict = Verdict::kMustRefuse;
  if (plain.size() < kEntrySizesOffset) return e;
  if (!std::equal(kMessagesSignature.begin(), kMessagesSignature.end(), plain.begin())) return e;
  const MessageFileHeader h =
      DecodeMessageFileHeader(plain.subspan(kMessageFileHeaderOffset).first<kMessageFileHeaderSize>());
  if (h.TotalSizeNot != ~h.TotalSize || h.Count != MessageCount) return e;
  if (h.TotalSize > kMaxMessagesFileSize) {
    e.verdict = Verdict::kTooLarge;
    return e;
  }
  e.totalSize = h.TotalSize;
  if (h.TotalSize < 0 || static_cast<std::size_t>(h.TotalSize) > plain.size()) return e;
  const auto file = plain.first(static_cast<std::size_t>(h.TotalSize));
  std::uint64_t cursor = std::uint64_t{kTextsOffset} + h.TextGap;
  // Sizes that put a text outside the file, or a text without its NUL, are the loader's choice.
  e.verdict = Verdict::kEither;
  if (file.size() < kTextsOffset) return e;
  for (std::size_t id = 0; id < MessageCount; ++id) {
    const std::uint16_t entry = LoadU16LE(file.data() + kEntrySizesOffset + 2 * id);
    if (cursor + entry > file.size()) return e;
    if (std::memchr(file.data() + cursor, '\0', entry) == nullptr) return e;
    e.offsets[id] = static_cast<std::size_t>(cursor);
    cursor += entry;
  }
  e.verdict = Verdict::kMustLoad;
  return e;
}

bool TableEmpty(const MessageTable& table) {
  return table.Buffer == nullptr && table.BufferSize == 0 &&
         std::all_of(table.Entries.begin(), table.Entries.end(), [](const char* e) { return e == nullptr; });
}

void CheckLoaded(const MessageTable& table, const fuzz::BlockReference& ref, const Expectation& e) {
  WEXO_REQUIRE(e.verdict == Verdict::kMustLoad || e.verdict == Verdict::kEither);
  WEXO_REQUIRE(table.Buffer != nullptr && table.BufferSize == e.totalSize);
  WEXO_REQUIRE(std::equal(table.Buffer, table.Buffer + table.BufferSize, ref.plain.begin()));
  const auto* begin = reinterpret_cast<const char*>(table.Buffer);
  const char* end = begin + table.BufferSize;
  for (std::size_t id = 0; id < MessageCount; ++id) {
    const char* text = table.Entries[id];
    WEXO_REQUIRE(text != nullptr && text >= begin && text < end);
    WEXO_REQUIRE(std::memchr(text, '\0', static_cast<std::size_t>(end - text)) != nullptr);
    if (e.verdict == Verdict::kMustLoad) WEXO_REQUIRE(text == begin + e.offsets[id]);
    WEXO_REQUIRE(MessageText(static_cast<MessageId>(id)) == text);
  }
}

void CheckRefused(const std::string& text, const fuzz::BlockReference& ref, const Expectation& e) {
  const bool damaged = text == kBuiltInDamagedText;
  const bool tooLarge = text == "Internal error: Messages file is too large";
  const bool internal = text.rfind("zlib: Internal error. Code ", 0) == 0;
  WEXO_REQUIRE(damaged || tooLarge || internal);
  if (internal) WEXO_REQUIRE(ref.deflated && !ref.complete);
  if (!ref.complete) return;  // a damaged block may be refused before its first bytes are judged
  WEXO_REQUIRE(e.verdict != Verdict::kMustLoad);
  WEXO_REQUIRE(tooLarge == (e.verdict == Verdict::kTooLarge));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::InputCursor in({data, size});
  const fuzz::BlockMode mode = fuzz::BlockModeOf(in.U8());
  const pack::Bytes file = fuzz::BlockFileFor(mode, in.Rest());
  const fuzz::BlockReference ref = fuzz::ReadBlockIndependently(file);
  const Expectation expected = Expect(ref.plain);
  const std::string path = fuzz::ScratchDir::Get().Write("messages", file);

  const auto liveBefore = host::LiveAllocations();
  const auto openBefore = host::OpenByteFiles();
  const MessageTable& table = TheMessageTable();
  try {
    LoadMessageTable(ShortText(path), 0);
    CheckLoaded(table, ref, expected);
  } catch (const Exception& e) {
    WEXO_REQUIRE(TableEmpty(table));
    CheckRefused(e.Text(), ref, expected);
  }
  WEXO_REQUIRE(host::OpenByteFiles() == openBefore);
  FreeMessageTable();
  WEXO_REQUIRE(TableEmpty(table));
  WEXO_REQUIRE(host::LiveAllocations() == liveBefore);
  return 0;
}
