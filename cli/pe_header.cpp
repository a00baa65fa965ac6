// Finding the certificate table in a PE header.
#include "cli/pe_header.h"

#include <optional>

#include "cli/file_io.h"
#include "storage/little_endian.h"

namespace wexo::cli {

namespace {

constexpr std::size_t kNewHeaderPointer = 0x3C;
constexpr std::size_t kCoffHeaderSize = 20;
constexpr std::uint16_t kPe32Magic = 0x10B;
constexpr std::uint16_t kPe32PlusMagic = 0x20B;
constexpr std::uint32_t kSecurityDirectory = 4;
// The optional header up to and including the certificate table's directory entry, PE32+.
constexpr std::size_t kHeadersReach = 4 + kCoffHeaderSize + 112 + 8 * (kSecurityDirectory + 1);

}  // namespace

namespace {

// header: the bytes from the "PE\0\0" signature on.
CertificateTable FromPeHeader(std::span<const std::uint8_t> header) noexcept {
  if (header.size() < 4 + kCoffHeaderSize + 2) return {};
  if (header[0] != 'P' || header[1] != 'E' || header[2] != 0 || header[3] != 0) return {};
  const std::uint16_t optionalSize = LoadU16LE(header.data() + 4 + 16);
  const std::span<const std::uint8_t> optional = header.subspan(4 + kCoffHeaderSize);
  const std::uint16_t magic = LoadU16LE(optional.data());
  std::size_t countAt = 0;
  if (magic == kPe32Magic)
    countAt = 92;
  else if (magic == kPe32PlusMagic)
    countAt = 108;
  else
    return {};
  const std::size_t entryAt = countAt + 4 + 8 * kSecurityDirectory;
  if (optionalSize < entryAt + 8 || optional.size() < entryAt + 8) return {};
  if (LoadU32LE(optional.data() + countAt) <= kSecurityDirectory) return {};
  CertificateTable table;
  table.Offset = LoadU32LE(optional.data() + entryAt);
  table.Size = LoadU32LE(optional.data() + entryAt + 4);
  table.Present = table.Size != 0;
  return table.Present ? table : CertificateTable{};
}

// The offset of the PE header, or none for a file without an MZ header.
std::optional<std::uint32_t> PeHeaderOffset(std::span<const std::uint8_t> start) noexcept {
  if (start.size() < kNewHeaderPointer + 4 || start[0] != 'M' || start[1] != 'Z') return std::nullopt;
  return LoadU32LE(start.data() + kNewHeaderPointer);
}

}  // namespace

CertificateTable CertificateTableOf(std::span<const std::uint8_t> bytes) noexcept {
  const std::optional<std::uint32_t> pe = PeHeaderOffset(bytes);
  if (!pe || *pe > bytes.size()) return {};
  return FromPeHeader(bytes.subspan(*pe));
}

CertificateTable CertificateTableOf(const FileView& file) {
  const std::optional<std::uint32_t> pe = PeHeaderOffset(file.Read(0, kNewHeaderPointer + 4));
  if (!pe) return {};
  return FromPeHeader(file.Read(*pe, kHeadersReach));
}

}  // namespace wexo::cli
