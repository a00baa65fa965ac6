// Reading the headers of a PE image, every offset checked against the file before it is used.
#include "pack/pe_image.h"

#include <algorithm>
#include <cstdio>

#include "pack/pe_format.h"
#include "storage/little_endian.h"

namespace wexo::pack {

namespace {

// Reads little-endian fields and raises when one would lie past the end.
class Fields {
 public:
  explicit Fields(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  bool Holds(std::uint64_t at, std::uint64_t size) const {
    return at <= bytes_.size() && size <= bytes_.size() - at;
  }
  std::uint16_t U16(std::uint64_t at, const char* what) const {
    Need(at, 2, what);
    return LoadU16LE(bytes_.data() + at);
  }
  std::uint32_t U32(std::uint64_t at, const char* what) const {
    Need(at, 4, what);
    return LoadU32LE(bytes_.data() + at);
  }
  void Need(std::uint64_t at, std::uint64_t size, const char* what) const {
    if (!Holds(at, size)) {
      throw FormatError(std::string("the file ends inside ") + what + " (" + std::to_string(bytes_.size()) +
                        " bytes)");
    }
  }

 private:
  // A view only: the caller's bytes must outlive this object.
  std::span<const std::uint8_t> bytes_;
};

}  // namespace

std::string PeSection::NameText() const {
  std::string text;
  // A name that fills all 8 bytes has no NUL, so the array's length ends the loop as well.
  for (const std::uint8_t c : Name) {
    if (c == 0) break;
    text += static_cast<char>(c);
  }
  return text;
}

const PeSection* PeImage::SectionOf(std::uint32_t rva, std::uint32_t size) const {
  for (const PeSection& s : Sections) {
    const std::uint64_t extent = std::max(s.VirtualSize, s.RawSize);
    if (rva >= s.VirtualAddress && std::uint64_t{rva} + size <= std::uint64_t{s.VirtualAddress} + extent)
      return &s;
  }
  return nullptr;
}

std::optional<std::uint32_t> PeImage::FileOffsetOf(std::uint32_t rva, std::uint32_t size) const {
  const PeSection* s = SectionOf(rva, size);
  // Addresses past the raw data exist only in memory and have no file offset. For a section at
  // 0x5000 with raw size 0x200 and raw offset 0x1400, 0x5010 gives 0x1410, while 0x5300 gives
  // none. SectionOf has ensured that rva is not below the section's address, so the difference
  // cannot wrap.
  if (s == nullptr || std::uint64_t{rva - s->VirtualAddress} + size > s->RawSize) return std::nullopt;
  return s->RawOffset + (rva - s->VirtualAddress);
}

PeImage ReadPeImage(std::span<const std::uint8_t> bytes) { return ReadPeImage(bytes, bytes.size()); }

std::vector<std::string> ImportedDllNames(const PeImage& image, std::span<const std::uint8_t> bytes) {
  const auto at = [&](std::uint32_t rva, std::uint32_t size, const char* what) {
    const std::optional<std::uint32_t> offset = image.FileOffsetOf(rva, size);
    if (!offset || std::uint64_t{*offset} + size > bytes.size())
      throw FormatError(std::string(what) + " lies outside the file's sections");
    return *offset;
  };
  std::vector<std::string> names;
  const struct {
    std::uint32_t directory, size, nameAt;
    const char* what;
  } kTables[] = {
      {pe::kImportDirectory, pe::kImportDescriptorSize, pe::kImportNameAt, "the import table"},
      {pe::kDelayImportDirectory, pe::kDelayDescriptorSize, pe::kDelayNameAt, "the delay-load table"}};
  for (const auto& table : kTables) {
    const PeDirectory d = image.Directory(table.directory);
    if (d.Address == 0) continue;
    for (std::uint32_t rva = d.Address;; rva += table.size) {
      const std::uint32_t descriptor = at(rva, table.size, table.what);
      const std::span<const std::uint8_t> fields = bytes.subspan(descriptor, table.size);
      if (std::all_of(fields.begin(), fields.end(), [](std::uint8_t b) { return b == 0; })) break;
      const std::uint32_t nameRva = LoadU32LE(fields.data() + table.nameAt);
      const PeSection* section = image.SectionOf(nameRva);
      const std::uint32_t start = at(nameRva, 1, "a DLL name");
      const std::uint32_t end = section->RawOffset + section->RawSize;
      std::string name;
      std::uint32_t k = start;
      for (; k < end && k < bytes.size() && bytes[k] != 0; ++k) name += static_cast<char>(bytes[k]);
      if (k >= end || k >= bytes.size())
        throw FormatError("a DLL name of " + std::string(table.what) + " has no end");
      names.push_back(std::move(name));
    }
  }
  return names;
}

// Meant to be asked again with more bytes until the answer no longer exceeds what start holds,
// since each stage reads only fields that are already in. It checks no signature; ReadPeImage does
// that.
std::uint64_t PeHeadersReach(std::span<const std::uint8_t> start) noexcept {
  if (start.size() < pe::kDosHeaderSize) return pe::kDosHeaderSize;
  const std::uint64_t at = LoadU32LE(start.data() + pe::kNewHeaderOffsetAt);
  const std::uint64_t coffEnd = at + pe::kSignatureSize + pe::kFileHeaderSize;
  if (start.size() < coffEnd) return coffEnd;
  // The two field offsets count from the PE signature, hence from at. With the header at 0x80, an
  // optional header of 224 bytes and 3 sections, the reach is 152 + 224 + 120 = 496.
  return coffEnd + LoadU16LE(start.data() + at + pe::kOptionalHeaderSize) +
         std::uint64_t{LoadU16LE(start.data() + at + pe::kSectionCount)} * pe::kSectionHeaderSize;
}

PeImage ReadPeImage(std::span<const std::uint8_t> bytes, std::uint64_t fileSize) {
  const Fields f(bytes);
  if (bytes.size() < 2 || bytes[0] != 'M' || bytes[1] != 'Z')
    throw FormatError("it does not start with \"MZ\"");
  PeImage image;
  image.PeOffset = f.U32(pe::kNewHeaderOffsetAt, "the DOS header");
  const std::uint32_t at = image.PeOffset;
  if (!f.Holds(at, pe::kSignatureSize + pe::kFileHeaderSize)) {
    throw FormatError("its PE header pointer (0x3C) points past the end of the file");
  }
  if (bytes[at] != 'P' || bytes[at + 1] != 'E' || bytes[at + 2] != 0 || bytes[at + 3] != 0) {
    throw FormatError("it has an MZ header but no PE header (an MS-DOS program or no program at all)");
  }
  image.Machine = f.U16(at + pe::kMachine, "the COFF header");
  const std::uint16_t sectionCount = f.U16(at + pe::kSectionCount, "the COFF header");
  const std::uint16_t optionalSize = f.U16(at + pe::kOptionalHeaderSize, "the COFF header");
  image.Characteristics = f.U16(at + pe::kCharacteristics, "the COFF header");
  image.OptionalOffset = at + pe::kSignatureSize + pe::kFileHeaderSize;
  const std::uint32_t o = image.OptionalOffset;
  f.Need(o, optionalSize, "the optional header");

  const std::uint16_t magic = f.U16(o + pe::kMagicAt, "the optional header");
  if (magic != pe::kMagicPe32 && magic != pe::kMagicPe32Plus) {
    throw FormatError("its optional header is neither PE32 nor PE32+ (magic 0x" + [magic] {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%X", magic);
      return std::string(hex);
    }() + ")");
  }
  image.Pe32Plus = magic == pe::kMagicPe32Plus;
  const std::uint32_t countAt = image.Pe32Plus ? pe::kDirectoryCountPe32Plus : pe::kDirectoryCountPe32;
  if (optionalSize < countAt + 4) throw FormatError("its optional header is too short");
  image.SectionAlignment = f.U32(o + pe::kSectionAlignment, "the optional header");
  image.FileAlignment = f.U32(o + pe::kFileAlignment, "the optional header");
  image.SizeOfImage = f.U32(o + pe::kSizeOfImage, "the optional header");
  image.SizeOfHeaders = f.U32(o + pe::kSizeOfHeadersAt, "the optional header");
  image.CheckSum = f.U32(o + pe::kCheckSum, "the optional header");
  image.Subsystem = f.U16(o + pe::kSubsystem, "the optional header");
  const std::uint32_t directoryCount = f.U32(o + countAt, "the optional header");
  image.DirectoriesOffset = o + countAt + 4;
  if (directoryCount > (optionalSize - countAt - 4) / pe::kDirectoryEntrySize) {
    throw FormatError("its optional header is too short for its " + std::to_string(directoryCount) +
                      " data directories");
  }
  for (std::uint32_t i = 0; i < directoryCount; ++i) {
    const std::uint32_t entry = image.DirectoriesOffset + i * pe::kDirectoryEntrySize;
    image.Directories.push_back(
        {f.U32(entry, "the data directories"), f.U32(entry + 4, "the data directories")});
  }

  image.SectionTableOffset = o + optionalSize;
  f.Need(image.SectionTableOffset, std::uint64_t{sectionCount} * pe::kSectionHeaderSize, "the section table");
  for (std::uint16_t i = 0; i < sectionCount; ++i) {
    const std::uint32_t h = image.SectionTableOffset + i * pe::kSectionHeaderSize;
    PeSection s;
    std::copy_n(bytes.begin() + h + pe::kSectionName, pe::kSectionNameSize, s.Name.begin());
    s.VirtualSize = f.U32(h + pe::kSectionVirtualSize, "");
    s.VirtualAddress = f.U32(h + pe::kSectionVirtualAddress, "");
    s.RawSize = f.U32(h + pe::kSectionRawSize, "");
    s.RawOffset = f.U32(h + pe::kSectionRawOffset, "");
    s.Characteristics = f.U32(h + pe::kSectionCharacteristics, "");
    if (s.RawSize != 0 && (s.RawOffset > fileSize || s.RawSize > fileSize - s.RawOffset)) {
      throw FormatError("its section " + s.NameText() +
                        " lies past the end of the file (the file is cut short)");
    }
    image.Sections.push_back(s);
  }
  return image;
}

std::uint32_t PeChecksum(std::span<const std::uint8_t> bytes, std::uint32_t checkSumAt) noexcept {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    // Leaves out the checksum field as two whole 16-bit words, which requires checkSumAt to be
    // even.
    if (i >= checkSumAt && i < std::size_t{checkSumAt} + 4) continue;
    // In a file of odd length the last byte counts as a word with a zero high byte.
    const std::uint32_t word = bytes[i] | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0);
    sum += word;
    // Adds the carry back in, so the sum stays within 16 bits: 0xFFFF + 2 = 0x10001 becomes 2.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  // The length is added after the folding, so the result may pass 16 bits. The bytes 01 00 02,
  // with the field outside them, give 1 + 2 + 3 = 6.
  return static_cast<std::uint32_t>(sum + bytes.size());
}

std::string MachineName(std::uint16_t machine) {
  switch (machine) {
    case pe::kMachineI386:
      return "x86";
    case pe::kMachineAmd64:
      return "x64";
    case pe::kMachineArm64:
      return "ARM64";
    default: {
      char hex[16];
      // Pads to four digits, so 0x1C0 reads "machine 0x01C0".
      std::snprintf(hex, sizeof hex, "0x%04X", machine);
      return std::string("machine ") + hex;
    }
  }
}

}  // namespace wexo::pack
