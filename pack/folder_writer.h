// Writes a folder as a packed folder: its files in runs, each compressed with zstd (pack/run_codec.h)
// or cut into deflated pieces, on every core into the installation data, and the manifest that
// describes them for the setup data tail.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "pack/byte_stream.h"
#include "pack/bytes.h"
#include "platform/sha256.h"

namespace wexo::pack {

/// A folder the format cannot carry or Windows cannot hold; Path is the path in the folder at fault.
class FolderError : public std::runtime_error {
 public:
  FolderError(std::string path, const std::string& reason)
      : std::runtime_error(reason), path_(std::move(path)) {}
  const std::string& Path() const noexcept { return path_; }

 private:
  std::string path_;
};

struct FolderEntry {
  std::string Path;  // UTF-8, '\\' between names
  bool Folder = false;
  std::uint64_t Size = 0;
  std::uint32_t Attributes = 0;  // WEXO_ENTRY_ATTRIBUTE_*
  std::uint64_t WriteTime = 0;   // a Windows FILETIME
  std::filesystem::path Source;  // where it is read from
  Sha256Digest Digest{};
  std::uint32_t DataOffset = 0, DataSize = 0;
  // A file larger than WEXO_SEGMENT_SIZE in zstd runs is split: each segment's data and digest.
  std::vector<std::uint32_t> SegmentSizes;
  std::vector<Sha256Digest> SegmentDigests;
};

/// The facts the manifest carries for the setup program, UTF-8.
struct ProductFacts {
  std::string Name, Version, Publisher, FolderName, AppId, StartMenu;
  bool AllUsers = false;
  // The setup options: a manifest without any of them is written as before.
  bool DesktopShortcut = false, ScopeChoice = false;
  std::string License;  // the license's bytes, or empty for none
  std::string Url, HelpUrl;
  struct Shortcut {
    std::string Program, Name;  // Name empty: the product's
  };
  std::vector<Shortcut> Shortcuts;  // every Start-menu shortcut, the first StartMenu's; or none
  struct FileType {
    std::string Extension, ProgId, Description;
  };
  std::vector<FileType> FileTypes;
  bool HasOptions() const {
    return !License.empty() || !Url.empty() || !HelpUrl.empty() || !Shortcuts.empty() || !FileTypes.empty();
  }
};

/// The entries of root in the manifest's order (each folder's names sorted by their bytes, its
/// contents right behind it), every name checked. Raises FolderError naming the path for a name
/// Windows cannot hold or two that differ only in case, a symbolic link (never followed) or
/// anything but a file or a folder, and a file past the format's size limit.
std::vector<FolderEntry> ScanFolder(const std::filesystem::path& root);

/// Version 3's runs: kDefault LZMA2 runs of up to 32 MiB, kMax LZMA2 runs as long as a reader's
/// dictionary is worth, kZstd zstd runs (faster to install, larger); kDeflate: runs of 1 MiB
/// deflated pieces (version 2), as the first releases wrote.
enum class Compression { kDefault, kMax, kDeflate, kZstd };

/// Raised when the folder's data would not fit the installer's signed 32-bit offsets.
class FolderTooLarge : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct FolderDataSummary {
  std::uint64_t DataSize = 0;
  bool Densest = false;       // compressed with Compression::kMax
  std::uint32_t Version = 0;  // the manifest's layout: 2 for pieces alone, 3 with a codec per run
};

/// Writes every file's pieces to out, in entry order, filling each entry's digest and data place.
/// threads 0 takes every core; progress gets the content bytes done of the total. Raises
/// FolderError for a file that cannot be read or changes size while it is read, FolderTooLarge
/// once the data passes maxDataSize, and what out raises.
FolderDataSummary WriteFolderData(std::vector<FolderEntry>& entries, Compression compression, ByteSink& out,
                                  std::uint64_t maxDataSize, unsigned threads = 0,
                                  const std::function<void(std::uint64_t, std::uint64_t)>& progress = {});

/// The manifest of entries written by WriteFolderData. Raises FolderError for product facts the
/// format cannot carry (a text past its limit, a folder name that is no name, a Start-menu program
/// that is no file of the folder).
Bytes EncodeManifest(const std::vector<FolderEntry>& entries, const ProductFacts& product,
                     const FolderDataSummary& data);

/// A name-based (version 5) UUID of the publisher and the product name, so that the same product
/// packs to the same application id on every machine.
std::string DefaultAppId(const std::string& publisher, const std::string& productName);

}  // namespace wexo::pack
