// What the tool needs from the PE header of a file it does not read whole: where code signing put
// the certificate table (data directory 4, whose address is a file offset), and the headers.
#pragma once

#include <cstdint>
#include <span>

#include "pack/bytes.h"
#include "pack/pe_image.h"

namespace wexo::cli {

class FileView;

struct CertificateTable {
  bool Present = false;
  std::uint32_t Offset = 0;
  std::uint32_t Size = 0;
};

/// The certificate table that the PE header at the start of bytes declares; absent when bytes hold
/// no PE header or its directory is empty. bytes must reach past the optional header.
CertificateTable CertificateTableOf(std::span<const std::uint8_t> bytes) noexcept;
/// The same for a file, read from its start.
CertificateTable CertificateTableOf(const FileView& file);
/// The file's first bytes, as far as pack::ReadPeImage needs them; fewer when the file ends sooner.
/// Raises InputError on a read error.
pack::Bytes ReadPeHeaders(const FileView& file);

}  // namespace wexo::cli
