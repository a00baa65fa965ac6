// Fuzzes the setup program library: the input is read as an installer held in memory, every part
// in pieces whose sizes come from the input, and also as a hand-off command line. Whatever the
// library accepts must hold together: the layout it reports is the one the file's own bytes give,
// every message is a text inside the messages file, the streams end exactly at their sizes, and
// the installation data it hands out is the file's bytes where the index puts them.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "wexo_setup.h"

namespace {

std::uint32_t U32At(const std::uint8_t* data, std::size_t at) {
  return std::uint32_t{data[at]} | std::uint32_t{data[at + 1]} << 8 | std::uint32_t{data[at + 2]} << 16 |
         std::uint32_t{data[at + 3]} << 24;
}

bool KnownError(wexo_error e) {
  return e == WEXO_ERROR_MARKER || e == WEXO_ERROR_INDEX || e == WEXO_ERROR_MESSAGES ||
         e == WEXO_ERROR_SETUP_DATA || e == WEXO_ERROR_ZLIB;
}

// Reads a stream to its end in pieces of the given size; the total, or -1 after an error.
template <typename Read>
std::int64_t Drain(Read read, std::size_t piece, std::vector<std::uint8_t>* keep) {
  std::vector<std::uint8_t> buffer(piece);
  std::int64_t total = 0;
  for (int rounds = 0;; ++rounds) {
    std::size_t got = 0;
    const wexo_error e = read(buffer.data(), buffer.size(), &got);
    if (e != WEXO_OK) {
      WEXO_REQUIRE(KnownError(e));
      return -1;
    }
    WEXO_REQUIRE(got <= piece);
    if (keep != nullptr)
      keep->insert(keep->end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
    total += static_cast<std::int64_t>(got);
    if (got < piece) return total;
    WEXO_REQUIRE(rounds < (1 << 24));
  }
}

void ReadInstaller(const std::uint8_t* data, std::size_t size, std::size_t piece) {
  wexo_installer* w = nullptr;
  const wexo_error opened = wexo_open_memory(data, size, &w);
  if (opened != WEXO_OK) {
    WEXO_REQUIRE(w == nullptr);
    WEXO_REQUIRE(KnownError(opened) || opened == WEXO_ERROR_MEMORY);
    return;
  }
  // The index the library reports is the one the marker points to, and it lies in the file.
  const wexo_index* x = wexo_index_of(w);
  WEXO_REQUIRE(U32At(data, WEXO_MARKER_OFFSET + WEXO_MARKER_INDEX_OFFSET) ==
               static_cast<std::uint32_t>(x->index_offset));
  WEXO_REQUIRE(static_cast<std::uint64_t>(x->index_offset) + WEXO_INDEX_SIZE <= size);
  WEXO_REQUIRE(U32At(data, static_cast<std::size_t>(x->index_offset) + WEXO_INDEX_DISK_DATA_OFFSET) ==
               static_cast<std::uint32_t>(x->disk_data_offset));
  WEXO_REQUIRE(x->disk_data_offset <= x->exe_offset && x->exe_offset <= x->messages_offset &&
               x->messages_offset < x->setup_data_offset && x->setup_data_offset < x->index_offset);

  const wexo_error messages = wexo_read_messages(w);
  if (messages == WEXO_OK) {
    for (unsigned id = 0; id < WEXO_MESSAGE_COUNT; ++id) {
      const char* text = wexo_message(w, id);
      WEXO_REQUIRE(text != nullptr);
      WEXO_REQUIRE(std::strlen(text) < WEXO_MESSAGES_MAX_SIZE);
    }
  } else {
    WEXO_REQUIRE(KnownError(messages) || messages == WEXO_ERROR_MEMORY);
    WEXO_REQUIRE(wexo_message(w, 0) == nullptr);
  }

  const wexo_summary* summary = nullptr;
  const wexo_error read = wexo_read_summary(w, &summary);
  if (read == WEXO_OK) {
    WEXO_REQUIRE(summary->fixed_stored <= WEXO_SUMMARY_FIXED_SIZE);
    for (unsigned i = 0; i < WEXO_SUMMARY_TEXT_COUNT; ++i)
      WEXO_REQUIRE(summary->text[i][summary->text_length[i]] == '\0');
    const wexo_summary* again = nullptr;
    WEXO_REQUIRE(wexo_read_summary(w, &again) == WEXO_OK && again == summary);
    std::uint32_t tailSize = 0;
    WEXO_REQUIRE(wexo_setup_data_tail_size(w, &tailSize) == WEXO_OK);
    const auto tail = [w](void* to, std::size_t n, std::size_t* got) {
      return wexo_read_setup_data_tail(w, to, n, got);
    };
    const std::int64_t total = Drain(tail, piece, nullptr);
    WEXO_REQUIRE(total < 0 || total == tailSize);
  } else {
    WEXO_REQUIRE(KnownError(read) || read == WEXO_ERROR_MEMORY);
    WEXO_REQUIRE(summary == nullptr);
  }

  std::vector<std::uint8_t> installationData;
  const auto stream = [w](void* to, std::size_t n, std::size_t* got) {
    return wexo_read_installation_data(w, to, n, got);
  };
  const std::int64_t total = Drain(stream, piece, &installationData);
  WEXO_REQUIRE(total == static_cast<std::int64_t>(wexo_installation_data_size(w)));
  WEXO_REQUIRE(installationData.empty() || std::memcmp(installationData.data(), data + x->disk_data_offset,
                                                       installationData.size()) == 0);
  wexo_close(w);
}

void ParseHandOff(const std::uint8_t* data, std::size_t size) {
  // The library reads a C string: the line ends at the first NUL.
  std::string line(reinterpret_cast<const char*>(data), size);
  line.resize(std::strlen(line.c_str()));
  wexo_hand_off h;
  const wexo_error e = wexo_parse_hand_off(line.c_str(), &h);
  if (e != WEXO_OK) {
    WEXO_REQUIRE(e == WEXO_ERROR_COMMAND_LINE);
    WEXO_REQUIRE(h.installer == nullptr && h.parameters == nullptr);
    return;
  }
  // The parts it returns are pieces of the line, the path without quotation marks.
  WEXO_REQUIRE(h.installer[0] != '\0' && std::strchr(h.installer, '"') == nullptr);
  WEXO_REQUIRE(line.find(h.installer) != std::string::npos);
  WEXO_REQUIRE(line.size() >= std::strlen(h.parameters) &&
               line.compare(line.size() - std::strlen(h.parameters), std::string::npos, h.parameters) == 0);
  wexo_free_hand_off(&h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The piece size comes from the input's last byte, which seldom matters to the layout.
  const std::size_t piece = size > 0 ? std::size_t{data[size - 1]} * 61 + 1 : 1;
  ReadInstaller(data, size, piece);
  ParseHandOff(data, size);
  return 0;
}
