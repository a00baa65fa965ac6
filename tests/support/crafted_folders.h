// Test helper: one table of packed folders that break one rule each, for every reader to refuse
// alike. A small folder is packed by our own writer (a run of small texts deflated in one piece, a
// stored file, a file of two stored pieces, a folder, an empty file), then its manifest and its
// installation data are edited by name: an entry's field, a path, a product text, or bytes of a
// run with every offset behind them moved along. Each row names the text of the check it means to
// fire, so that a row that passes through another check fails. The sdk test, the tool's test and
// the Wine script (through write_crafted_folders) all run this table.
#pragma once

#include <zlib.h>
#include <zstd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "format/wexo_manifest.h"
#include "pack/folder_writer.h"
#include "support/folder_fixture.h"
#include "support/installer_fixture.h"
#include "support/temp_dir.h"

namespace wexo::test {

/// What the setup data tail and the installation data of a packed folder hold.
struct FolderParts {
  Bytes Manifest;
  Bytes Data;
};

/// A raw deflate stream of bytes, as a piece holds one.
inline Bytes RawDeflate(const Bytes& bytes) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
  Bytes out(deflateBound(&z, static_cast<uLong>(bytes.size())) + 16);
  z.next_in = const_cast<std::uint8_t*>(bytes.data());
  z.avail_in = static_cast<uInt>(bytes.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  if (result != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return out;
}

/// A zstd frame of bytes. With windowLog, the frame leaves its content size unsaid and so declares
/// that window, whatever its length.
inline Bytes ZstdFrame(const Bytes& bytes, int windowLog = 0) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  if (c == nullptr) throw std::bad_alloc();
  ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, 3);
  if (windowLog != 0) {
    ZSTD_CCtx_setParameter(c, ZSTD_c_windowLog, windowLog);
    ZSTD_CCtx_setParameter(c, ZSTD_c_contentSizeFlag, 0);
  }
  Bytes out(ZSTD_compressBound(bytes.size()) + 64);
  ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
  ZSTD_outBuffer to{out.data(), out.size(), 0};
  // Fed first without ending, so that zstd does not take the input for the whole content.
  std::size_t left = ZSTD_compressStream2(c, &to, &in, ZSTD_e_continue);
  while (!ZSTD_isError(left) && (left = ZSTD_compressStream2(c, &to, &in, ZSTD_e_end)) > 0) {
  }
  ZSTD_freeCCtx(c);
  if (ZSTD_isError(left)) throw std::runtime_error("zstd did not finish");
  out.resize(to.pos);
  return out;
}

/// The files of the base folder, in the manifest's order. The texts share one run (its first file
/// B.txt, at the data's start), rand.bin has a stored run, z.bin a run of two stored pieces at the
/// data's end; "Ա.txt" and "ո.txt" are Armenian capital AYB and small VO.
struct BaseFile {
  std::string Path;  // '\' between names; a folder when Content is null
  std::function<Bytes()> Content;
};

inline std::vector<BaseFile> CraftedBaseFiles() {
  const auto text = [](std::string word, int times) {
    return [word, times] {
      std::string t;
      for (int i = 0; i < times; ++i) t += word;
      return Bytes(t.begin(), t.end());
    };
  };
  return {
      {"B.txt", text("bravo ", 3)},
      {"a.txt", text("alpha ", 200)},
      {"c.txt", text("charlie ", 100)},
      {"empty.txt", [] { return Bytes(); }},
      {"rand.bin", [] { return RandomBytes(3000, 11); }},
      {"sub", nullptr},
      {"sub\\d.txt", text("delta ", 50)},
      {"z.bin", [] { return RandomBytes(WEXO_PIECE_SIZE + 5000, 12); }},
      {"\xD4\xB1.txt", text("ayb ", 20)},
      {"\xD5\xB8.txt", text("vo ", 20)},
  };
}

/// The base folder packed by our writer, with sub\d.txt as the Start-menu program.
inline FolderParts CraftedBaseParts() {
  TempDir dir;
  const std::filesystem::path folder = dir.Path() / "app";
  std::filesystem::create_directories(folder);
  for (const BaseFile& f : CraftedBaseFiles()) {
    std::string local = f.Path;
    std::replace(local.begin(), local.end(), '\\', '/');
    const std::filesystem::path at = folder / std::filesystem::u8path(local);
    if (!f.Content) {
      std::filesystem::create_directories(at);
    } else {
      PutFile(at, f.Content());
    }
  }
  std::vector<pack::FolderEntry> entries = pack::ScanFolder(folder);
  pack::ProductFacts product = SampleProduct();
  product.StartMenu = "sub\\d.txt";
  pack::BytesSink data;
  const pack::FolderDataSummary summary =
      pack::WriteFolderData(entries, pack::Compression::kDeflate, data, 0x7FFFFFFF, 1);
  FolderParts parts;
  parts.Manifest = pack::EncodeManifest(entries, product, summary);
  parts.Data = std::move(data.Written());
  return parts;
}

/// The zstd base: one run in zstd's form (its codec byte, then one frame) of a.txt, b.bin and c.txt
/// in the manifest's order; b.bin holds CALL opcodes whose operands the branch filter would change.
inline std::vector<BaseFile> CraftedZstdFiles() {
  return {
      {"a.txt", [] { return Bytes(1200, 'a'); }},
      {"b.bin",
       [] {
         Bytes b;
         for (int i = 0; i < 20; ++i) b.insert(b.end(), {0xE8, 0x10, 0x00, 0x00, 0x00});
         return b;
       }},
      {"c.txt", [] { return Bytes(800, 'c'); }},
  };
}

inline FolderParts CraftedZstdParts() {
  TempDir dir;
  const std::filesystem::path folder = dir.Path() / "app";
  std::filesystem::create_directories(folder);
  for (const BaseFile& f : CraftedZstdFiles()) PutFile(folder / f.Path, f.Content());
  std::vector<pack::FolderEntry> entries = pack::ScanFolder(folder);
  pack::BytesSink data;
  const pack::FolderDataSummary summary =
      pack::WriteFolderData(entries, pack::Compression::kZstd, data, 0x7FFFFFFF, 1);
  FolderParts parts;
  parts.Manifest = pack::EncodeManifest(entries, SampleProduct(), summary);
  parts.Data = std::move(data.Written());
  return parts;
}

/// Edits of a packed folder's two parts by name.
class Crafter {
 public:
  explicit Crafter(FolderParts parts) : p_(std::move(parts)) {}
  FolderParts& Parts() { return p_; }
  Bytes& Manifest() { return p_.Manifest; }
  Bytes& Data() { return p_.Data; }

  /// Where text number which's u16 length stands.
  std::size_t TextAt(unsigned which) const {
    std::size_t at = WEXO_MANIFEST_HEADER_SIZE;
    for (unsigned i = 0; i < which; ++i) at += 2 + wexo_get_u16(&p_.Manifest[at]);
    return at;
  }
  std::size_t EntriesAt() const { return TextAt(WEXO_MANIFEST_TEXT_COUNT); }
  /// The fixed part of the entry whose path is path.
  std::size_t Entry(const std::string& path) const {
    std::size_t at = EntriesAt();
    for (std::uint32_t i = 0; i < Count(); ++i) {
      const std::size_t length = wexo_get_u16(&p_.Manifest[at + WEXO_ENTRY_PATH_LENGTH]);
      if (std::string(reinterpret_cast<const char*>(&p_.Manifest[at + WEXO_ENTRY_FIXED_SIZE]), length) ==
          path)
        return at;
      at += WEXO_ENTRY_FIXED_SIZE + length;
    }
    throw std::runtime_error("no entry " + path);
  }
  std::uint32_t Count() const { return wexo_get_u32(&p_.Manifest[WEXO_MANIFEST_ENTRY_COUNT]); }

  void Put32(std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) p_.Manifest[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  void Put64(std::size_t at, std::uint64_t value) {
    Put32(at, static_cast<std::uint32_t>(value));
    Put32(at + 4, static_cast<std::uint32_t>(value >> 32));
  }
  std::uint32_t Get32(std::size_t at) const { return wexo_get_u32(&p_.Manifest[at]); }
  std::uint64_t Get64(std::size_t at) const { return wexo_get_u64(&p_.Manifest[at]); }
  void Field32(const std::string& path, std::size_t field, std::uint32_t value) {
    Put32(Entry(path) + field, value);
  }
  void Field64(const std::string& path, std::size_t field, std::uint64_t value) {
    Put64(Entry(path) + field, value);
  }

  void SetText(unsigned which, const std::string& text) {
    const std::size_t at = TextAt(which);
    const std::size_t old = wexo_get_u16(&p_.Manifest[at]);
    Splice(p_.Manifest, at + 2, old, Bytes(text.begin(), text.end()));
    PutLength(at, text.size());
  }
  /// The setup options block behind the texts (bit 4 of Flags set, with more bits), as records
  /// already encoded; the entries' lookups above do not see past it.
  void SetOptions(const Bytes& records, std::uint32_t flags = 0) {
    Bytes block;
    for (int i = 0; i < 4; ++i) block.push_back(static_cast<std::uint8_t>(records.size() >> (8 * i)));
    block.insert(block.end(), records.begin(), records.end());
    Splice(p_.Manifest, EntriesAt(), 0, block);
    Put32(WEXO_MANIFEST_FLAGS, Get32(WEXO_MANIFEST_FLAGS) | WEXO_MANIFEST_FLAG_OPTIONS | flags);
  }
  /// A record of kind: its texts, each a u16 length and its bytes (raw, when there is one text
  /// and kind is the license's).
  static Bytes Record(unsigned kind, const std::vector<std::string>& texts, std::size_t length = SIZE_MAX) {
    Bytes payload;
    for (const std::string& t : texts) {
      if (kind != WEXO_OPTION_LICENSE) {
        payload.push_back(static_cast<std::uint8_t>(t.size()));
        payload.push_back(static_cast<std::uint8_t>(t.size() >> 8));
      }
      payload.insert(payload.end(), t.begin(), t.end());
    }
    if (length == SIZE_MAX) length = payload.size();
    Bytes r{static_cast<std::uint8_t>(kind)};
    for (int i = 0; i < 4; ++i) r.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    r.insert(r.end(), payload.begin(), payload.end());
    return r;
  }
  void SetPath(const std::string& path, const std::string& renamed) {
    const std::size_t at = Entry(path);
    Splice(p_.Manifest, at + WEXO_ENTRY_FIXED_SIZE, path.size(), Bytes(renamed.begin(), renamed.end()));
    PutLength(at + WEXO_ENTRY_PATH_LENGTH, renamed.size());
  }

  /// Replaces remove bytes at offset within the run path's file lies in by insert, and moves every
  /// place behind them along: the run's DataSize, the later entries' DataOffset, the header's
  /// DataSize.
  void SpliceRun(const std::string& path, std::size_t offset, std::size_t remove, const Bytes& insert) {
    const std::uint32_t run = Get32(Entry(path) + WEXO_ENTRY_DATA_OFFSET);
    Splice(p_.Data, run + offset, remove, insert);
    const auto delta = static_cast<std::int64_t>(insert.size()) - static_cast<std::int64_t>(remove);
    std::size_t at = EntriesAt();
    for (std::uint32_t i = 0; i < Count(); ++i) {
      const std::uint32_t offsetOf = Get32(at + WEXO_ENTRY_DATA_OFFSET);
      const bool member = p_.Manifest[at + WEXO_ENTRY_KIND] == WEXO_ENTRY_KIND_FILE &&
                          Get64(at + WEXO_ENTRY_SIZE) > 0 && offsetOf == run;
      if (member)
        Put32(at + WEXO_ENTRY_DATA_SIZE,
              static_cast<std::uint32_t>(Get32(at + WEXO_ENTRY_DATA_SIZE) + delta));
      if (offsetOf > run) Put32(at + WEXO_ENTRY_DATA_OFFSET, static_cast<std::uint32_t>(offsetOf + delta));
      at += WEXO_ENTRY_FIXED_SIZE + wexo_get_u16(&p_.Manifest[at + WEXO_ENTRY_PATH_LENGTH]);
    }
    Put32(WEXO_MANIFEST_DATA_SIZE, static_cast<std::uint32_t>(Get32(WEXO_MANIFEST_DATA_SIZE) + delta));
  }

  /// The text run's one piece: its PackedSize at the data's start, its stream behind it.
  std::uint32_t TextPacked() const { return wexo_get_u32(p_.Data.data()); }
  void SetTextPacked(std::uint32_t packed) {
    for (int i = 0; i < 4; ++i) p_.Data[i] = static_cast<std::uint8_t>(packed >> (8 * i));
  }
  /// The text run's bytes: its files' contents in the manifest's order.
  static Bytes TextRun() {
    Bytes run;
    for (const BaseFile& f : CraftedBaseFiles()) {
      if (!f.Content || f.Path.size() < 4 || f.Path.compare(f.Path.size() - 4, 4, ".txt") != 0) continue;
      const Bytes b = f.Content();
      run.insert(run.end(), b.begin(), b.end());
    }
    return run;
  }
  /// The text run's piece replaced by a deflate stream of bytes.
  void ReplaceTextStream(const Bytes& bytes) {
    const Bytes stream = RawDeflate(bytes);
    const std::uint32_t old = TextPacked();
    SpliceRun("B.txt", WEXO_PIECE_HEADER_SIZE, old, stream);
    SetTextPacked(static_cast<std::uint32_t>(stream.size()));
  }

  /// The zstd base in place of the base folder (CraftedZstdParts).
  void UseZstdBase() { p_ = CraftedZstdParts(); }
  /// The zstd base's run: its bytes, and the frame behind its codec byte replaced by frame.
  static Bytes ZstdRun() {
    Bytes run;
    for (const BaseFile& f : CraftedZstdFiles()) {
      const Bytes b = f.Content();
      run.insert(run.end(), b.begin(), b.end());
    }
    return run;
  }
  void ReplaceZstdFrame(const Bytes& frame) {
    SpliceRun("a.txt", WEXO_RUN_CODEC_SIZE,
              Get32(Entry("a.txt") + WEXO_ENTRY_DATA_SIZE) - WEXO_RUN_CODEC_SIZE, frame);
  }
  /// The zstd base's run made one of the branch filter's, with code ranges of (offset, size) pairs
  /// in front of its frame, claiming count of them (their number by default).
  void FilterRun(const std::vector<std::uint32_t>& ranges, std::optional<std::uint32_t> count = {}) {
    Bytes table;
    const auto put = [&table](std::uint32_t v) {
      for (int i = 0; i < 4; ++i) table.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put(count.value_or(static_cast<std::uint32_t>(ranges.size() / 2)));
    for (const std::uint32_t v : ranges) put(v);
    p_.Data[0] = WEXO_RUN_CODEC_ZSTD_X86;
    SpliceRun("a.txt", WEXO_RUN_CODEC_SIZE, 0, table);
  }

 private:
  static void Splice(Bytes& bytes, std::size_t at, std::size_t remove, const Bytes& insert) {
    bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                bytes.begin() + static_cast<std::ptrdiff_t>(at + remove));
    bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), insert.begin(), insert.end());
  }
  void PutLength(std::size_t at, std::size_t length) {
    p_.Manifest[at] = static_cast<std::uint8_t>(length);
    p_.Manifest[at + 1] = static_cast<std::uint8_t>(length >> 8);
  }
  FolderParts p_;
};

/// Which reader meets the fault: the manifest's (open, list) or the content's (every file read).
enum class FaultAt { kManifest, kContent, kNone };

struct CraftedFolder {
  const char* Name;    // a word for file names
  const char* Detail;  // the words of the check meant to fire, as the detail states them
  FaultAt At;
  std::function<void(Crafter&)> Edit;
  // A POSIX file system holds the names (at most 255 bytes each), which extract on this host and
  // Wine need; Windows holds 255 UTF-16 units.
  bool PosixHolds = true;
};

/// One row per refusal of the manifest's and the pieces' readers, and a few sound edges.
inline std::vector<CraftedFolder> CraftedFolders() {
  using C = Crafter;
  const auto path = [](const char* from, std::string to) {
    return [from, to](C& c) { c.SetPath(from, to); };
  };
  const auto m = FaultAt::kManifest;
  const auto content = FaultAt::kContent;
  std::vector<CraftedFolder> rows = {
      // The header.
      {"cut-header", "it is cut inside its 64-byte header, at 40 bytes", m,
       [](C& c) { c.Manifest().resize(40); }},
      {"version-5", "its layout is version 5", m, [](C& c) { c.Put32(WEXO_MANIFEST_VERSION_FIELD, 5); }},
      {"count", "it claims 2147483647 entries, more than it can hold", m,
       [](C& c) { c.Put32(WEXO_MANIFEST_ENTRY_COUNT, 0x7FFFFFFF); }},
      {"count-room", "it claims 13 entries, more than it can hold", m,
       [](C& c) { c.Put32(WEXO_MANIFEST_ENTRY_COUNT, 13); }},
      {"data-size", "bytes of installation data, but the installer holds", m,
       [](C& c) { c.Data().push_back(0); }},
      {"flags", "it has flag bits 0x00000020", m, [](C& c) { c.Put32(WEXO_MANIFEST_FLAGS, 0x20); }},
      // The setup options.
      {"option-kind", "a setup option is of kind 6, which this layout does not have", m,
       [](C& c) { c.SetOptions(C::Record(WEXO_OPTION_ASSOCIATION + 1, {})); }},
      {"options-past", "the setup options run past the manifest", m,
       [](C& c) {
         c.SetOptions(C::Record(WEXO_OPTION_URL, {"https://x"}));
         c.Put32(c.EntriesAt(), 0x7FFFFFF0);
       }},
      {"option-past", "a setup option runs past the options", m,
       [](C& c) { c.SetOptions(C::Record(WEXO_OPTION_URL, {"https://x"}, 50)); }},
      // The record is the kind's byte and a u32 length; its one text's u16 length claims 20 of its 11 bytes.
      {"option-text-past", "the URL runs past its record", m,
       [](C& c) {
         Bytes r = C::Record(WEXO_OPTION_URL, {"https://x"});
         r[WEXO_OPTION_HEADER_SIZE] = 20;
         c.SetOptions(r);
       }},
      {"option-bytes-behind", "a setup option of kind 3 has bytes behind its texts", m,
       [](C& c) {
         Bytes r = C::Record(WEXO_OPTION_URL, {"https://x"}, 12);
         r.push_back(0);
         c.SetOptions(r);
       }},
      {"option-text-cap", "the URL is longer than 1024 bytes", m,
       [](C& c) { c.SetOptions(C::Record(WEXO_OPTION_URL, {"https://" + std::string(1017, 'x')})); }},
      {"option-text-control", "the shortcut's name is not UTF-8 without control characters", m,
       [](C& c) {
         c.SetOptions(C::Record(WEXO_OPTION_SHORTCUT, {"sub\\d.txt", "Read\x01me"}));
       }},
      {"option-shortcut-name", "the shortcut's name is not one name Windows can give a file", m,
       [](C& c) {
         c.SetOptions(C::Record(WEXO_OPTION_SHORTCUT, {"sub\\d.txt", "Read\\me"}));
       }},
      {"option-license-nul", "the license holds a NUL byte", m,
       [](C& c) { c.SetOptions(C::Record(WEXO_OPTION_LICENSE, {std::string("ter\0ms", 6)})); }},
      {"option-url", "the URL does not begin with http:// or https://", m,
       [](C& c) { c.SetOptions(C::Record(WEXO_OPTION_URL, {"ftp://example.com"})); }},
      {"option-first-shortcut", "the first shortcut's program \"a.txt\" is not the Start-menu program", m,
       [](C& c) {
         c.SetOptions(C::Record(WEXO_OPTION_SHORTCUT, {"a.txt", ""}));
       }},
      {"option-shortcut-folder", "the shortcut's program \"sub\" is no file of the folder", m,
       [](C& c) {
         Bytes r = C::Record(WEXO_OPTION_SHORTCUT, {"sub\\d.txt", ""});
         const Bytes second = C::Record(WEXO_OPTION_SHORTCUT, {"sub", "Sub"});
         r.insert(r.end(), second.begin(), second.end());
         c.SetOptions(r);
       }},
      {"option-extension", "the file type's extension is not a dot and up to 16", m,
       [](C& c) {
         c.SetOptions(C::Record(WEXO_OPTION_ASSOCIATION, {".t x", "App.tx", ""}));
       }},
      {"option-type-twice", "the file type .TXT is named twice", m,
       [](C& c) {
         Bytes r = C::Record(WEXO_OPTION_ASSOCIATION, {".txt", "App.txt", ""});
         const Bytes second = C::Record(WEXO_OPTION_ASSOCIATION, {".TXT", "App.TXT", ""});
         r.insert(r.end(), second.begin(), second.end());
         c.SetOptions(r);
       }},
      {"option-desktop", "a file type or a desktop shortcut needs a Start-menu program to open", m,
       [](C& c) {
         c.SetText(WEXO_MANIFEST_TEXT_START_MENU, "");
         c.Put32(WEXO_MANIFEST_FLAGS, WEXO_MANIFEST_FLAG_DESKTOP_SHORTCUT);
       }},
      // The product texts.
      {"texts-cut", "the product name runs past the manifest", m,
       [](C& c) {
         c.Put32(WEXO_MANIFEST_ENTRY_COUNT, 0);
         c.Manifest().resize(WEXO_MANIFEST_HEADER_SIZE + 1);
       }},
      {"text-cut-bytes", "the product name runs past the manifest", m,
       [](C& c) {
         c.Put32(WEXO_MANIFEST_ENTRY_COUNT, 0);
         c.Manifest().resize(WEXO_MANIFEST_HEADER_SIZE + 2 + 5);
       }},
      {"text-cap", "the product name is longer than 1024 bytes", m,
       [](C& c) { c.SetText(WEXO_MANIFEST_TEXT_NAME, std::string(1025, 'n')); }},
      {"text-control", "the product name is not UTF-8 without control characters", m,
       [](C& c) {
         c.SetText(WEXO_MANIFEST_TEXT_NAME,
                   "Sample\x01"
                   "App");
       }},
      {"text-c1", "the publisher is not UTF-8 without control characters", m,
       [](C& c) {
         c.SetText(WEXO_MANIFEST_TEXT_PUBLISHER,
                   "Sample\xC2\x85"
                   "Corp");
       }},
      {"folder-name", "the folder name is not one name Windows can give a folder", m,
       [](C& c) { c.SetText(WEXO_MANIFEST_TEXT_FOLDER_NAME, "Sample\\App"); }},
      {"app-id", "the application id is empty", m, [](C& c) { c.SetText(WEXO_MANIFEST_TEXT_APP_ID, ""); }},
      {"start-menu-path", "the Start-menu program is no path a packed folder can hold", m,
       [](C& c) { c.SetText(WEXO_MANIFEST_TEXT_START_MENU, "..\\x.txt"); }},
      {"start-menu-folder", "the Start-menu program \"sub\" is no file of the folder", m,
       [](C& c) { c.SetText(WEXO_MANIFEST_TEXT_START_MENU, "sub"); }},
      // An entry's bytes.
      {"entry-cut", "entry 10 runs past the manifest", m,
       [](C& c) { c.Put32(WEXO_MANIFEST_ENTRY_COUNT, 11); }},
      {"path-cut", "the path of entry 9 runs past the manifest", m,
       [](C& c) {
         const std::size_t at = c.Entry("\xD5\xB8.txt");
         c.Manifest()[at + WEXO_ENTRY_PATH_LENGTH] = 0xFF;
       }},
      // The path rule.
      {"step-up", "the name is . or .., which Windows reads as a step in the path", m,
       path("c.txt", "..\\evil")},
      {"drive", "the name holds one of < > : \" / | ? *", m, path("c.txt", "C:\\x")},
      {"device-path", "the path has an empty name (a leading, doubled or trailing separator)", m,
       path("c.txt", "\\\\?\\C:\\x")},
      {"stream", "the name holds one of < > : \" / | ? *", m, path("c.txt", "c.txt:alt")},
      {"device", "the name is a device name Windows reserves", m, path("c.txt", "NUL.txt")},
      {"device-blank", "the name is a device name Windows reserves", m, path("c.txt", "aux .txt")},
      {"device-extensions", "the name is a device name Windows reserves", m, path("c.txt", "con.tar.gz")},
      {"device-com0", "the name is a device name Windows reserves", m, path("c.txt", "COM0")},
      {"device-superscript", "the name is a device name Windows reserves", m,
       path("c.txt", "lpt\xC2\xB9.txt")},
      {"control", "the name holds a control character", m, path("c.txt", "c\x01.txt")},
      {"delete", "the name holds a control character", m, path("c.txt", "c\x7F.txt")},
      {"control-c1", "the name holds a control character", m, path("c.txt", "c\xC2\x9F.txt")},
      {"trailing-dot", "the name ends in a dot or a blank, which Windows drops", m, path("c.txt", "c.txt.")},
      {"trailing-blank", "the name ends in a dot or a blank, which Windows drops", m,
       path("c.txt", "c.txt ")},
      {"not-utf8", "the name is not valid UTF-8", m, path("c.txt", "c\xFF.txt")},
      {"overlong", "the name is not valid UTF-8", m, path("c.txt", "c\xC0\xAF.txt")},
      {"surrogate", "the name is not valid UTF-8", m, path("c.txt", "c\xED\xA0\x80.txt")},
      {"long-name", "the name is longer than 255 UTF-16 units", m, path("c.txt", std::string(256, 'c'))},
      // 4337 bytes in 1457 UTF-16 units: the limit counts bytes.
      {"long-path", "the path is longer than 4096 bytes", m,
       path("c.txt",
            [] {
              std::string name, p;
              for (int i = 0; i < 80; ++i) name += "\xE6\x96\x87";
              for (int i = 0; i < 18; ++i) p += (i > 0 ? "\\" : "") + name;
              return p;
            }())},
      {"empty-path", "the path is empty", m, path("c.txt", "")},
      // The kept names and the folding.
      {"kept-list", "is a name the setup program keeps for itself", m, path("c.txt", "wexo-uninstall.dat")},
      {"kept-uninstaller", "is a name the setup program keeps for itself", m,
       path("c.txt", "WEXO-Uninstall.EXE")},
      {"case-ascii", "\"a.txt\" differs from \"A.txt\" only in case", m, path("B.txt", "A.txt")},
      {"case-armenian", "\"\xD5\xA1.txt\" differs from \"\xD4\xB1.txt\" only in case", m,
       path("\xD5\xB8.txt", "\xD5\xA1.txt")},
      // An entry's fields.
      {"kind", "is of a kind neither a file nor a folder", m,
       [](C& c) { c.Manifest()[c.Entry("c.txt") + WEXO_ENTRY_KIND] = 2; }},
      {"attributes", "has attribute bits this layout does not have", m,
       [](C& c) { c.Manifest()[c.Entry("c.txt") + WEXO_ENTRY_ATTRIBUTES] = 4; }},
      {"time-high", "\"c.txt\" has a WriteTime above 2^63 - 1", m,
       [](C& c) { c.Field64("c.txt", WEXO_ENTRY_WRITE_TIME, 0x8000000000000000ull); }},
      {"folder-size", "is a folder with a size, data or a digest", m,
       [](C& c) { c.Field64("sub", WEXO_ENTRY_SIZE, 1); }},
      {"size-cap", "is larger than 2^31 - 1 bytes", m,
       [](C& c) { c.Field64("z.bin", WEXO_ENTRY_SIZE, 0x80000000ull); }},
      {"empty-with-data", "is an empty file with data", m,
       [](C& c) { c.Field32("empty.txt", WEXO_ENTRY_DATA_SIZE, 4); }},
      {"no-piece", "has content but no piece", m,
       [](C& c) { c.Field32("rand.bin", WEXO_ENTRY_DATA_SIZE, 3); }},
      // The order.
      {"order", "\"b.txt\" is out of order or named twice", m, path("empty.txt", "b.txt")},
      {"twice", "\"c.txt\" is out of order or named twice", m, path("empty.txt", "c.txt")},
      {"parent", "\"sux\\d.txt\" comes without its folder in front of it", m,
       path("sub\\d.txt", "sux\\d.txt")},
      // Runs.
      {"run-join", "neither where the data so far ends", m,
       [](C& c) { c.Field32("c.txt", WEXO_ENTRY_DATA_OFFSET, 1); }},
      {"run-join-size", "neither where the data so far ends", m,
       [](C& c) {
         c.Field32("c.txt", WEXO_ENTRY_DATA_SIZE, c.Get32(c.Entry("c.txt") + WEXO_ENTRY_DATA_SIZE) + 1);
       }},
      {"version-1-shared",
       "\"a.txt\" shares the run \"B.txt\" began, but a manifest of version 1 has one file in each run", m,
       [](C& c) { c.Put32(WEXO_MANIFEST_VERSION_FIELD, 1); }},
      {"run-start", "\"rand.bin\" has its data at", m,
       [](C& c) {
         c.Field32("rand.bin", WEXO_ENTRY_DATA_OFFSET,
                   c.Get32(c.Entry("rand.bin") + WEXO_ENTRY_DATA_OFFSET) + 1);
       }},
      {"data-past-end", "\"z.bin\" has data past the end of the installation data", m,
       [](C& c) {
         c.Field32("z.bin", WEXO_ENTRY_DATA_SIZE, c.Get32(c.Entry("z.bin") + WEXO_ENTRY_DATA_SIZE) + 1);
       }},
      {"run-too-long",
       "\"rand.bin\" and the files that share its data have 3004 bytes of data, which 1 pieces cannot take",
       m, [](C& c) { c.Field64("rand.bin", WEXO_ENTRY_SIZE, 1); }},
      {"run-too-short",
       "\"rand.bin\" and the files that share its data have 3004 bytes of data, which 2048 pieces cannot "
       "take",
       m, [](C& c) { c.Field64("rand.bin", WEXO_ENTRY_SIZE, 0x7FFFFFFF); }},
      {"data-end", "the entries' data ends at", m,
       [](C& c) {
         c.Field64("z.bin", WEXO_ENTRY_SIZE, 0);
         c.Field32("z.bin", WEXO_ENTRY_DATA_SIZE, 0);
       }},
      {"manifest-tail", "1 bytes stand behind the last entry", m, [](C& c) { c.Manifest().push_back(0); }},
      {"sizes-sum", "the files' sizes add up to", m,
       [](C& c) { c.Put64(WEXO_MANIFEST_TOTAL_SIZE, c.Get64(WEXO_MANIFEST_TOTAL_SIZE) + 1); }},
      // The pieces, as the files are read.
      {"digest", "a.txt: its content does not have the SHA-256 the manifest keeps", content,
       [](C& c) { c.Manifest()[c.Entry("a.txt") + WEXO_ENTRY_SHA256] ^= 1; }},
      {"piece-not-shorter", "is deflated to no fewer bytes than it holds", content,
       [](C& c) { c.SetTextPacked(static_cast<std::uint32_t>(Crafter::TextRun().size())); }},
      {"piece-past-run", "is deflated past its run's data", content,
       [](C& c) { c.SetTextPacked(c.TextPacked() + 1); }},
      {"piece-bytes-behind-stream", "piece 0 has bytes behind its deflate stream", content,
       [](C& c) {
         const std::uint32_t packed = c.TextPacked();
         c.SpliceRun("B.txt", WEXO_PIECE_HEADER_SIZE + packed, 0, Bytes{0, 0});
         c.SetTextPacked(packed + 2);
       }},
      {"piece-cut-short", "piece 0's deflate stream is cut short", content,
       [](C& c) {
         Bytes stream = RawDeflate(Crafter::TextRun());
         stream.resize(stream.size() / 2);
         const std::uint32_t old = c.TextPacked();
         c.SpliceRun("B.txt", WEXO_PIECE_HEADER_SIZE, old, stream);
         c.SetTextPacked(static_cast<std::uint32_t>(stream.size()));
       }},
      {"piece-more", "piece 0 inflates to more than its bytes", content,
       [](C& c) {
         Bytes run = Crafter::TextRun();
         run.push_back('!');
         c.ReplaceTextStream(run);
       }},
      {"piece-fewer", "piece 0 inflates to fewer bytes than it holds", content,
       [](C& c) {
         Bytes run = Crafter::TextRun();
         run.pop_back();
         c.ReplaceTextStream(run);
       }},
      {"piece-no-inflate", "piece 0 does not inflate", content,
       [](C& c) { c.Data()[WEXO_PIECE_HEADER_SIZE] = 0x07; }},
      {"run-bytes-behind", "3 bytes of data stand behind its last piece", content,
       [](C& c) {
         c.SpliceRun("B.txt", WEXO_PIECE_HEADER_SIZE + c.TextPacked(), 0, Bytes{1, 2, 3});
       }},
      {"stored-past-run", "is stored and runs past its run's data", content,
       [](C& c) {
         const std::uint32_t size = c.Get32(c.Entry("z.bin") + WEXO_ENTRY_DATA_SIZE);
         c.SpliceRun("z.bin", size - 10, 10, {});
       }},
      {"header-past-run", "piece 1's header lies past the file's data", content,
       [](C& c) {
         c.SpliceRun("z.bin", WEXO_PIECE_HEADER_SIZE + WEXO_PIECE_SIZE, WEXO_PIECE_HEADER_SIZE + 5000, {});
       }},
      // A run in zstd's form (the zstd base: one run of 2100 bytes).
      {"zstd-codec", "has codec 5, which this library does not know", content,
       [](C& c) {
         c.UseZstdBase();
         c.Data()[0] = WEXO_RUN_CODEC_LZMA2_X86 + 1;
       }},
      {"zstd-window", "its run's stream does not decode (Frame requires too much memory", content,
       [](C& c) {
         c.UseZstdBase();
         c.ReplaceZstdFrame(ZstdFrame(C::ZstdRun(), WEXO_RUN_WINDOW_LOG_MAX + 1));
       }},
      {"zstd-no-decode", "its run's stream does not decode", content,
       [](C& c) {
         c.UseZstdBase();
         c.Data()[WEXO_RUN_CODEC_SIZE] ^= 0xFF;
       }},
      {"zstd-cut-short", "its run's stream is cut short", content,
       [](C& c) {
         c.UseZstdBase();
         Bytes frame = ZstdFrame(C::ZstdRun());
         frame.resize(frame.size() / 2);
         c.ReplaceZstdFrame(frame);
       }},
      {"zstd-more", "its run decodes to more bytes than its files hold", content,
       [](C& c) {
         c.UseZstdBase();
         Bytes run = C::ZstdRun();
         run.push_back('!');
         c.ReplaceZstdFrame(ZstdFrame(run));
       }},
      {"zstd-fewer", "its run decodes to fewer bytes than its files hold", content,
       [](C& c) {
         c.UseZstdBase();
         Bytes run = C::ZstdRun();
         run.pop_back();
         c.ReplaceZstdFrame(ZstdFrame(run));
       }},
      {"zstd-bytes-behind", "its run has bytes behind its stream", content,
       [](C& c) {
         c.UseZstdBase();
         Bytes frame = ZstdFrame(C::ZstdRun());
         frame.push_back(0);
         c.ReplaceZstdFrame(frame);
       }},
      // The run's length against its 2100 bytes: at least a piece header's 4 bytes, as for any file
      // with content, at most the codec and its one piece stored (1 + 4 + 2100).
      {"zstd-run-shortest", "its run's stream is cut short", content,
       [](C& c) {
         c.UseZstdBase();
         c.ReplaceZstdFrame(Bytes{0x28, 0xB5, 0x2F});
       }},
      {"zstd-run-longest", "its run has bytes behind its stream", content,
       [](C& c) {
         c.UseZstdBase();
         Bytes frame = ZstdFrame(C::ZstdRun());
         frame.resize(2104, 0);
         c.ReplaceZstdFrame(frame);
       }},
      {"zstd-run-too-long",
       "\"a.txt\" and the files that share its data have 2106 bytes of data, which 1 pieces cannot take", m,
       [](C& c) {
         c.UseZstdBase();
         Bytes frame = ZstdFrame(C::ZstdRun());
         frame.resize(2105, 0);
         c.ReplaceZstdFrame(frame);
       }},
      {"zstd-run-too-large", "more than a run in one stream may", content,
       [](C& c) {
         c.UseZstdBase();
         for (const char* f : {"a.txt", "b.bin", "c.txt"}) c.Field64(f, WEXO_ENTRY_SIZE, WEXO_FILE_SIZE_MAX);
         c.Put64(WEXO_MANIFEST_TOTAL_SIZE, 3ull * WEXO_FILE_SIZE_MAX);
       }},
      // The branch filter's code ranges in front of the frame (a.txt 0..1200, b.bin 1200..1300).
      {"x86-ranges-cut", "its run's code ranges run past its data", content,
       [](C& c) {
         c.UseZstdBase();
         c.ReplaceZstdFrame(Bytes{0, 0, 0});
         c.Data()[0] = WEXO_RUN_CODEC_ZSTD_X86;
       }},
      {"x86-range-count", "its run claims 1000 code ranges, more than its data holds", content,
       [](C& c) {
         c.UseZstdBase();
         c.FilterRun({}, 1000);
       }},
      {"x86-range-order", "its run's code range 1 is out of order or past the run", content,
       [](C& c) {
         c.UseZstdBase();
         c.FilterRun({10, 10, 5, 10});
       }},
      {"x86-range-overlap", "its run's code range 1 is out of order or past the run", content,
       [](C& c) {
         c.UseZstdBase();
         c.FilterRun({0, 10, 9, 10});
       }},
      {"x86-range-empty", "its run's code range 0 is out of order or past the run", content,
       [](C& c) {
         c.UseZstdBase();
         c.FilterRun({0, 0});
       }},
      {"x86-range-past", "its run's code range 0 is out of order or past the run", content,
       [](C& c) {
         c.UseZstdBase();
         c.FilterRun({1300, 801});
       }},
      // The filter undone over b.bin, which went through none: its calls change.
      {"x86-filter-applied", "b.bin: its content does not have the SHA-256 the manifest keeps", content,
       [](C& c) {
         c.UseZstdBase();
         c.FilterRun({1200, 100});
       }},
      {"version-0", "its layout is version 0", m, [](C& c) { c.Put32(WEXO_MANIFEST_VERSION_FIELD, 0); }},
      // Sound edges: each reader takes them.
      {"sound", nullptr, FaultAt::kNone, [](C&) {}},
      {"sound-options", nullptr, FaultAt::kNone,
       [](C& c) {
         Bytes r = C::Record(WEXO_OPTION_LICENSE, {"The terms.\r\n"});
         for (const Bytes& more : {C::Record(WEXO_OPTION_SHORTCUT, {"sub\\d.txt", "Read me"}),
                                   C::Record(WEXO_OPTION_SHORTCUT, {"a.txt", ""}),
                                   C::Record(WEXO_OPTION_URL, {"https://example.com"}),
                                   C::Record(WEXO_OPTION_ASSOCIATION, {".abc", "App.abc", "An ABC file"})})
           r.insert(r.end(), more.begin(), more.end());
         c.SetOptions(r, WEXO_MANIFEST_FLAG_DESKTOP_SHORTCUT | WEXO_MANIFEST_FLAG_SCOPE_CHOICE);
       }},
      {"sound-255-units", nullptr, FaultAt::kNone,
       path("\xD5\xB8.txt",
            [] {
              std::string name;
              for (int i = 0; i < 255; ++i) name += "\xE6\x96\x87";  // U+6587, one UTF-16 unit in three bytes
              return name;
            }()),
       false},
      {"sound-kept-name-below", nullptr, FaultAt::kNone,
       [](C& c) {
         c.SetPath("sub\\d.txt", "sub\\wexo-uninstall.dat");
         c.SetText(WEXO_MANIFEST_TEXT_START_MENU, "sub\\wexo-uninstall.dat");
       }},
      {"sound-time-edges", nullptr, FaultAt::kNone,
       [](C& c) {
         c.Field64("B.txt", WEXO_ENTRY_WRITE_TIME, WEXO_WRITE_TIME_NONE);
         c.Field64("c.txt", WEXO_ENTRY_WRITE_TIME, WEXO_WRITE_TIME_MIN);
         c.Field64("a.txt", WEXO_ENTRY_WRITE_TIME, WEXO_WRITE_TIME_MAX);
         c.Field64("sub", WEXO_ENTRY_WRITE_TIME, WEXO_FILETIME_UNIX_EPOCH - 1);
       }},
      {"sound-zstd", nullptr, FaultAt::kNone, [](C& c) { c.UseZstdBase(); }},
      {"sound-zstd-window", nullptr, FaultAt::kNone,
       [](C& c) {
         c.UseZstdBase();
         c.ReplaceZstdFrame(ZstdFrame(C::ZstdRun(), WEXO_RUN_WINDOW_LOG_MAX));
       }},
      // Version 3's codec 0: the run's one piece stored behind the codec byte, the longest data its
      // 2100 bytes may take.
      {"sound-v3-stored-piece", nullptr, FaultAt::kNone,
       [](C& c) {
         c.UseZstdBase();
         Bytes piece;
         for (int i = 0; i < 4; ++i) piece.push_back(static_cast<std::uint8_t>(WEXO_STORED_PIECE >> (8 * i)));
         const Bytes run = C::ZstdRun();
         piece.insert(piece.end(), run.begin(), run.end());
         c.ReplaceZstdFrame(piece);
         c.Data()[0] = WEXO_RUN_CODEC_PIECES;
       }},
      // Ranges that touch, and one that ends with the run, over bytes without a CALL or JMP.
      {"sound-x86-ranges", nullptr, FaultAt::kNone,
       [](C& c) {
         c.UseZstdBase();
         c.FilterRun({0, 600, 600, 600, 1300, 800});
       }},
      {"sound-reserved-bytes", nullptr, FaultAt::kNone,
       [](C& c) { c.Manifest()[WEXO_MANIFEST_RESERVED + 7] = 0x5A; }},
  };
  return rows;
}

/// The base folder with the row's edit made.
inline FolderParts CraftFolder(const CraftedFolder& row) {
  Crafter c(CraftedBaseParts());
  row.Edit(c);
  return c.Parts();
}

/// The row's folder in an installer of the test fixture's stub.
inline Bytes CraftedInstaller(const CraftedFolder& row) {
  const FolderParts parts = CraftFolder(row);
  InstallerFixture fixture;
  fixture.parts.SetupDataTail = parts.Manifest;
  fixture.parts.InstallationData = parts.Data;
  return fixture.Build();
}

}  // namespace wexo::test
