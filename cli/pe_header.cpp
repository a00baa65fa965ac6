// Finding the certificate table in a PE header.
#include "cli/pe_header.h"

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

CertificateTable CertificateTableOf(std::span<const std::uint8_t> bytes) noexcept {
  if (bytes.size() < kNewHeaderPointer + 4 || bytes[0] != 'M' || bytes[1] != 'Z') return {};
  const std::uint32_t pe = LoadU32LE(bytes.data() + kNewHeaderPointer);
  if (pe > bytes.size() || bytes.size() - pe < 4 + kCoffHeaderSize + 2) return {};
  const std::uint8_t* header = bytes.data() + pe;
  if (header[0] != 'P' || header[1] != 'E' || header[2] != 0 || header[3] != 0) return {};
  const std::uint16_t optionalSize = LoadU16LE(header + 4 + 16);
  const std::uint8_t* optional = header + 4 + kCoffHeaderSize;
  const std::uint16_t magic = LoadU16LE(optional);
  std::size_t countAt = 0;
  if (magic == kPe32Magic) countAt = 92;
  else if (magic == kPe32PlusMagic) countAt = 108;
  else return {};
  const std::size_t entryAt = countAt + 4 + 8 * kSecurityDirectory;
  if (optionalSize < entryAt + 8 || bytes.size() - pe - 4 - kCoffHeaderSize < entryAt + 8) return {};
  if (LoadU32LE(optional + countAt) <= kSecurityDirectory) return {};
  CertificateTable table;
  table.Offset = LoadU32LE(optional + entryAt);
  table.Size = LoadU32LE(optional + entryAt + 4);
  table.Present = table.Size != 0;
  return table.Present ? table : CertificateTable{};
}

CertificateTable CertificateTableOf(const FileView& file) {
  const pack::Bytes start = file.Read(0, kNewHeaderPointer + 4);
  if (start.size() < kNewHeaderPointer + 4) return {};
  const std::uint32_t pe = LoadU32LE(start.data() + kNewHeaderPointer);
  return CertificateTableOf(file.Read(0, std::size_t{pe} + kHeadersReach));
}

}  // namespace wexo::cli
