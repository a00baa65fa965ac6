// Fuzzes the setup program library's reader of packed folders: the input is a manifest and the
// installation data behind it (a u32 length of the manifest first), put into an installer whose
// other parts are sound, so every input reaches the manifest's rules. Whatever the library accepts
// must hold together: every path passes the name rule, folders come before what they hold, and an
// entry's stream ends exactly at its size or with one of the folder's errors.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "format/wexo_names.h"
#include "fuzz/fuzz_support.h"
#include "pack/installer_writer.h"
#include "pack/messages_file_writer.h"
#include "wexo_files.h"

namespace {

namespace pack = wexo::pack;

const pack::Bytes& MessagesFile() {
  static const pack::Bytes file = [] {
    pack::MessageTexts texts;
    for (auto& text : texts) text = "m";
    return pack::WriteMessagesFile(texts);
  }();
  return file;
}

bool FolderError(wexo_error e) {
  return e == WEXO_ERROR_MANIFEST || e == WEXO_ERROR_DATA || e == WEXO_ERROR_DIGEST || e == WEXO_ERROR_MEMORY;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::uint32_t split = std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 |
                              std::uint32_t{data[2]} << 16 | std::uint32_t{data[3]} << 24;
  const std::size_t manifestSize = std::min<std::size_t>(split, size - 4);
  const pack::Bytes manifest(data + 4, data + 4 + manifestSize);
  const pack::Bytes installationData(data + 4 + manifestSize, data + size);

  pack::InstallerParts parts;
  parts.Stub.assign(64, 0);
  parts.Stub[0] = 'M';
  parts.Stub[1] = 'Z';
  parts.Stub[0x3C] = 0x40;
  parts.MessagesFile = MessagesFile();
  parts.MessagesBlock = pack::BlockKind::kStored;
  parts.SetupDataBlock = pack::BlockKind::kStored;
  const pack::Bytes program(16, 0xC3);
  pack::SpanSource setup(program);
  pack::BytesSink sink;
  pack::WriteInstaller(
      parts, setup,
      [&](pack::ByteSink& out) {
        out.Write(installationData);
        return manifest;
      },
      sink);
  const pack::Bytes& installer = sink.Written();

  wexo_installer* w = nullptr;
  WEXO_REQUIRE(wexo_open_memory(installer.data(), installer.size(), &w) == WEXO_OK);
  wexo_files* f = nullptr;
  const wexo_error opened = wexo_open_files(w, &f);
  if (opened != WEXO_OK) {
    WEXO_REQUIRE(f == nullptr);
    WEXO_REQUIRE(opened == WEXO_ERROR_NOT_FILES || FolderError(opened));
    WEXO_REQUIRE(opened == WEXO_ERROR_MEMORY || wexo_error_detail(w)[0] != '\0');
    wexo_close(w);
    return 0;
  }
  const wexo_product* product = wexo_files_product(f);
  WEXO_REQUIRE(product->app_id[0] != '\0');
  std::uint64_t total = 0;
  std::vector<std::uint8_t> buffer(1 + data[size - 1] % 200);
  // Half the inputs read each file with a reader of its own, half move one reader along them all.
  const bool moved = (data[size - 1] & 0x80) != 0;
  wexo_entry_reader* r = nullptr;
  for (std::size_t i = 0; i < wexo_files_count(f); ++i) {
    const wexo_entry* e = wexo_files_entry(f, i);
    std::size_t at = 0;
    WEXO_REQUIRE(wexo_path_fault(e->path, std::strlen(e->path), &at) == nullptr);
    if (const char* separator = std::strrchr(e->path, '\\')) {
      // Its folder is an earlier folder entry.
      const std::string parent(e->path, separator);
      bool found = false;
      for (std::size_t j = 0; j < i && !found; ++j)
        found = wexo_files_entry(f, j)->kind == WEXO_ENTRY_FOLDER && parent == wexo_files_entry(f, j)->path;
      WEXO_REQUIRE(found);
    }
    if (e->kind != WEXO_ENTRY_FILE) continue;
    total += e->size;
    WEXO_REQUIRE(r != nullptr && moved ? wexo_entry_reopen(r, i) == WEXO_OK
                                       : wexo_entry_open(f, i, &r) == WEXO_OK);
    std::uint64_t read = 0;
    for (;;) {
      std::size_t got = 0;
      const wexo_error e2 = wexo_entry_read(r, buffer.data(), buffer.size(), &got);
      if (e2 != WEXO_OK) {
        WEXO_REQUIRE(FolderError(e2) && got == 0 && wexo_entry_error_detail(r)[0] != '\0');
        break;
      }
      if (got == 0) {
        WEXO_REQUIRE(read == e->size);
        break;
      }
      read += got;
      WEXO_REQUIRE(read <= e->size);
    }
    if (!moved) {
      wexo_entry_close(r);
      r = nullptr;
    }
  }
  wexo_entry_close(r);
  WEXO_REQUIRE(total == wexo_files_total_size(f));
  wexo_files_close(f);
  wexo_close(w);
  return 0;
}
