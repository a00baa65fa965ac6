// Reads the headers of a PE image: machine, kind, alignments, data directories and sections.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pack/format_error.h"

namespace wexo::pack {

struct PeDirectory {
  std::uint32_t Address = 0;  // an RVA, or a file offset for the certificate table
  std::uint32_t Size = 0;
};

struct PeSection {
  std::array<std::uint8_t, 8> Name{};
  std::uint32_t VirtualSize = 0;
  std::uint32_t VirtualAddress = 0;
  std::uint32_t RawSize = 0;
  std::uint32_t RawOffset = 0;
  std::uint32_t Characteristics = 0;
  std::string NameText() const;
};

/// The headers of one image, with the file offsets of the fields that writers change.
struct PeImage {
  std::uint32_t PeOffset = 0;
  std::uint32_t OptionalOffset = 0;
  std::uint32_t DirectoriesOffset = 0;
  std::uint32_t SectionTableOffset = 0;
  std::uint16_t Machine = 0;
  std::uint16_t Characteristics = 0;
  bool Pe32Plus = false;
  std::uint32_t SectionAlignment = 0;
  std::uint32_t FileAlignment = 0;
  std::uint32_t SizeOfImage = 0;
  std::uint32_t SizeOfHeaders = 0;
  std::uint32_t CheckSum = 0;
  std::uint16_t Subsystem = 0;
  std::vector<PeDirectory> Directories;
  std::vector<PeSection> Sections;

  PeDirectory Directory(std::uint32_t index) const {
    return index < Directories.size() ? Directories[index] : PeDirectory{};
  }
  /// The section whose virtual range holds [rva, rva + size), or none.
  const PeSection* SectionOf(std::uint32_t rva, std::uint32_t size = 1) const;
  /// The file offset of [rva, rva + size) when the section's raw data holds it all, or none.
  std::optional<std::uint32_t> FileOffsetOf(std::uint32_t rva, std::uint32_t size) const;
};

/// Reads the headers of the image in bytes. Raises FormatError naming the first thing that does not
/// parse: no "MZ", a PE header pointer past the end, no "PE\0\0", an unknown optional header, a
/// section table or a section's raw data outside the file.
PeImage ReadPeImage(std::span<const std::uint8_t> bytes);
/// The same when start holds only the file's first bytes, up to the end of its section table, of a
/// file of fileSize bytes.
PeImage ReadPeImage(std::span<const std::uint8_t> start, std::uint64_t fileSize);
/// How many bytes from its start a file needs for ReadPeImage, as far as start (its first bytes)
/// tells: 64 to begin with, more once the PE header pointer and the COFF header are in.
std::uint64_t PeHeadersReach(std::span<const std::uint8_t> start) noexcept;

/// The DLL names the image imports, from its import table and its delay-load table, in their order
/// (a name in both comes twice). Raises FormatError when a table or a name lies outside the file's
/// sections or a name has no end.
std::vector<std::string> ImportedDllNames(const PeImage& image, std::span<const std::uint8_t> bytes);

/// The PE checksum of bytes as a file, the checksum field at checkSumAt counted as zero.
std::uint32_t PeChecksum(std::span<const std::uint8_t> bytes, std::uint32_t checkSumAt) noexcept;

/// The name of a machine type for messages: "x86", "x64", "ARM64", or its number in hex.
std::string MachineName(std::uint16_t machine);

}  // namespace wexo::pack
