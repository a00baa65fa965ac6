// Reading a packed folder through the SDK in tests: the installer opened from memory, one entry read
// in pieces of a given size.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/installer_fixture.h"
#include "wexo_files.h"
#include "wexo_setup.h"

namespace wexo::test {

struct OpenFiles {
  wexo_installer* w = nullptr;
  wexo_files* f = nullptr;
  wexo_error error = WEXO_OK;
  std::string detail;
  explicit OpenFiles(const Bytes& installer) {
    error = wexo_open_memory(installer.data(), installer.size(), &w);
    if (error == WEXO_OK) error = wexo_open_files(w, &f);
    if (error != WEXO_OK) detail = wexo_error_detail(w);
  }
  ~OpenFiles() {
    wexo_files_close(f);
    wexo_close(w);
  }
};

struct EntryRead {
  wexo_error error = WEXO_OK;
  std::string detail;
  Bytes bytes;
};

// Entry i through reader, or through a reader of its own when reader is null.
inline EntryRead ReadEntry(wexo_files* f, std::size_t i, std::size_t piece,
                           wexo_entry_reader* moved = nullptr) {
  EntryRead r;
  wexo_entry_reader* reader = moved;
  r.error = moved != nullptr ? wexo_entry_reopen(moved, i) : wexo_entry_open(f, i, &reader);
  if (r.error != WEXO_OK) return r;
  Bytes buffer(piece);
  for (;;) {
    std::size_t got = 0;
    r.error = wexo_entry_read(reader, buffer.data(), buffer.size(), &got);
    if (r.error != WEXO_OK) {
      r.detail = wexo_entry_error_detail(reader);
      EXPECT_EQ(got, 0u);
      break;
    }
    if (got == 0) break;
    r.bytes.insert(r.bytes.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(got));
  }
  if (moved == nullptr) wexo_entry_close(reader);
  return r;
}

}  // namespace wexo::test
