// Finding the certificate table in a PE header, and reading a file's PE headers.
#include "cli/pe_header.h"

#include <algorithm>

#include "cli/file_io.h"
#include "pack/pe_format.h"

namespace wexo::cli {

namespace {

CertificateTable FromImage(const pack::PeImage& image) noexcept {
  const pack::PeDirectory directory = image.Directory(pack::pe::kSecurityDirectory);
  if (directory.Size == 0) return {};
  return {true, directory.Address, directory.Size};
}

}  // namespace

CertificateTable CertificateTableOf(std::span<const std::uint8_t> bytes) noexcept {
  try {
    return FromImage(pack::ReadPeImage(bytes));
  } catch (const std::exception&) {
    return {};
  }
}

CertificateTable CertificateTableOf(const FileView& file) {
  const pack::Bytes headers = ReadPeHeaders(file);
  try {
    return FromImage(pack::ReadPeImage(headers, static_cast<std::uint64_t>(file.Size())));
  } catch (const pack::FormatError&) {
    return {};
  }
}

pack::Bytes ReadPeHeaders(const FileView& file) {
  pack::Bytes start;
  // Each step learns how far the next must reach; a file that ends sooner stops it.
  const auto size = static_cast<std::uint64_t>(file.Size());
  for (std::uint64_t reach = 0;
       start.size() == reach && reach < std::min(pack::PeHeadersReach(start), size);) {
    reach = std::min(pack::PeHeadersReach(start), size);
    start = file.Read(0, static_cast<std::size_t>(reach));
  }
  return start;
}

}  // namespace wexo::cli
