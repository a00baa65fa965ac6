// Test helper for the setup program library: everything the library reads from an installer,
// collected in one value so that a test compares it with what our writers put in.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/installer_fixture.h"
#include "support/temp_dir.h"
#include "wexo_setup.h"

namespace wexo::test {

/// What a setup program gets out of an installer through the library, or the first error.
struct ReadBack {
  wexo_error error = WEXO_OK;
  std::string detail;
  std::vector<std::string> messages;       // 148 texts up to their NUL
  std::vector<std::string> summaryTexts;   // 7 texts with all their bytes
  std::vector<std::uint8_t> summaryFixed;  // the stored fixed bytes
  bool skipPrompt = false;
  std::uint32_t tailSize = 0;
  Bytes tail;
  Bytes installationData;
};

/// Reads a whole stream in pieces of the given size until the library reports its end.
template <typename Read>
wexo_error ReadStream(Read read, std::size_t piece, Bytes& out) {
  std::vector<std::uint8_t> buffer(piece);
  for (;;) {
    std::size_t got = 0;
    const wexo_error e = read(buffer.data(), buffer.size(), &got);
    if (e != WEXO_OK) return e;
    if (got > piece) ADD_FAILURE() << "more bytes than asked for";
    out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
    if (got < piece) return WEXO_OK;
  }
}

/// Every part, in the order a setup program reads them; closes the handle.
inline ReadBack ReadEverything(wexo_installer* w, std::size_t piece = 777) {
  ReadBack r;
  const auto failed = [&](wexo_error e) {
    r.error = e;
    r.detail = wexo_error_detail(w);
    wexo_close(w);
    return r;
  };
  if (wexo_error e = wexo_read_messages(w); e != WEXO_OK) return failed(e);
  for (unsigned id = 0; id < WEXO_MESSAGE_COUNT; ++id) r.messages.emplace_back(wexo_message(w, id));
  const wexo_summary* s = nullptr;
  if (wexo_error e = wexo_read_summary(w, &s); e != WEXO_OK) return failed(e);
  for (unsigned i = 0; i < WEXO_SUMMARY_TEXT_COUNT; ++i)
    r.summaryTexts.emplace_back(s->text[i], s->text_length[i]);
  r.summaryFixed.assign(s->fixed, s->fixed + s->fixed_stored);
  r.skipPrompt = s->skip_prompt != 0;
  if (wexo_error e = wexo_setup_data_tail_size(w, &r.tailSize); e != WEXO_OK) return failed(e);
  const auto tail = [w](void* to, std::size_t n, std::size_t* got) {
    return wexo_read_setup_data_tail(w, to, n, got);
  };
  if (wexo_error e = ReadStream(tail, piece, r.tail); e != WEXO_OK) return failed(e);
  const auto data = [w](void* to, std::size_t n, std::size_t* got) {
    return wexo_read_installation_data(w, to, n, got);
  };
  if (wexo_error e = ReadStream(data, piece, r.installationData); e != WEXO_OK) return failed(e);
  wexo_close(w);
  return r;
}

inline ReadBack ReadFromMemory(const Bytes& file, std::size_t piece = 777) {
  wexo_installer* w = nullptr;
  char detail[512] = "";
  const wexo_error e = wexo_open_memory_ex(file.data(), file.size(), &w, detail, sizeof detail);
  if (e != WEXO_OK) {
    EXPECT_EQ(w, nullptr);
    ReadBack r;
    r.error = e;
    r.detail = detail;
    return r;
  }
  return ReadEverything(w, piece);
}

/// The texts the messages file holds, as the library gives them (up to the first NUL).
inline std::vector<std::string> ExpectedMessages(const pack::MessageTexts& texts) {
  std::vector<std::string> out;
  for (const auto& t : texts) out.push_back(t.substr(0, t.find('\0')));
  return out;
}

/// The command line the loader starts the setup program with, as the host double recorded it when
/// the loader really ran over the installer at path, started with these parameters. The run must
/// reach the start (no prompt is answered No) and leave nothing behind.
inline std::string LoaderHandOffLine(const std::string& path, const std::string& parameters) {
  const TempDir temp;
  host::OsDouble& os = host::Os();
  os.Reset();
  host::ResetFaults();
  FreeMessageTable();
  os.ownPath = path;
  os.commandTail = parameters;
  os.tempDir = temp.Path();
  const int code = RunLoader();
  EXPECT_EQ(code, 0) << "the loader did not start the setup program";
  EXPECT_EQ(os.launches.size(), 1u);
  const std::string line = os.launches.empty() ? std::string() : os.launches[0].commandLine;
  EXPECT_TRUE(temp.Entries().empty()) << "the loader left its temporary file";
  os.Reset();
  FreeMessageTable();
  return line;
}

}  // namespace wexo::test
