// Test helper: installers that carry a folder, packed by our own folder writer from a folder made on
// disk, with a hook to change the manifest before it goes in.
#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>

#include "pack/folder_writer.h"
#include "support/installer_fixture.h"

namespace wexo::test {

/// size bytes that do not compress, the same for the same seed.
inline Bytes RandomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

inline pack::ProductFacts SampleProduct() {
  pack::ProductFacts product;
  product.Name = "Sample App";
  product.Version = "1.2.3";
  product.Publisher = "Sample Corp";
  product.FolderName = "Sample App";
  product.AppId = pack::DefaultAppId(product.Publisher, product.Name);
  return product;
}

/// Writes a file of the given bytes, making its folders.
inline void PutFile(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
inline void PutFile(const std::filesystem::path& path, const std::string& text) {
  PutFile(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

struct PackedFolder {
  Bytes Installer;
  std::vector<pack::FolderEntry> Entries;
  pack::InstallerLayout Layout;
};

/// The installer of folder; editManifest, when given, changes the manifest before it is written; stub,
/// when given, replaces the fixture's.
inline PackedFolder PackFolder(const std::filesystem::path& folder,
                               const pack::ProductFacts& product = SampleProduct(),
                               const std::function<void(Bytes&)>& editManifest = {}, unsigned threads = 0,
                               const Bytes& stub = {},
                               pack::Compression compression = pack::Compression::kDefault) {
  PackedFolder packed;
  packed.Entries = pack::ScanFolder(folder);
  InstallerFixture fixture;
  if (!stub.empty()) fixture.parts.Stub = stub;
  pack::InstallerParts p = fixture.parts;
  p.MessagesFile = pack::WriteMessagesFile(fixture.messages);
  pack::SpanSource setup(p.SetupProgram);
  pack::BytesSink sink;
  packed.Layout = pack::WriteInstaller(
      p, setup,
      [&](pack::ByteSink& out) {
        const pack::FolderDataSummary data =
            pack::WriteFolderData(packed.Entries, compression, out, 0x7FFFFFFF, threads);
        Bytes manifest = pack::EncodeManifest(packed.Entries, product, data);
        if (editManifest) editManifest(manifest);
        return manifest;
      },
      sink);
  packed.Installer = std::move(sink.Written());
  return packed;
}

/// The offset of path's entry in a manifest (its fixed part), or npos.
inline std::size_t ManifestEntryOffset(const Bytes& manifest, const std::string& path) {
  const std::string needle = path;
  for (std::size_t at = 0; at + needle.size() <= manifest.size(); ++at) {
    if (std::equal(needle.begin(), needle.end(), manifest.begin() + static_cast<std::ptrdiff_t>(at)) &&
        at >= WEXO_ENTRY_FIXED_SIZE &&
        manifest[at - WEXO_ENTRY_FIXED_SIZE + WEXO_ENTRY_PATH_LENGTH] == needle.size())
      return at - WEXO_ENTRY_FIXED_SIZE;
  }
  return std::string::npos;
}

}  // namespace wexo::test
