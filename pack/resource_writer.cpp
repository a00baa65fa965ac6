// Writing a resource section and fitting it into an image.
#include "pack/resource_writer.h"

#include <algorithm>
#include <limits>

#include "pack/pe_format.h"
#include "pack/pe_image.h"

namespace wexo::pack {

namespace {

// Builds a resource section from a flat list and splices it into a PE image. WriteResourceSection
// sorts the list and lays out tables, data entries, names and data, in that order. Its data
// entries hold final addresses, so ReplaceResources places the section first, then builds the
// tree, appends any relocation section behind it and patches the headers in the output, the
// checksum last. AlignUp takes a nonzero alignment, turns 0x1234 at 0x200 into 0x1400 and leaves
// exact multiples alone; like ToU32 it throws when the result does not fit 32 bits.
std::uint32_t AlignUp(std::uint64_t value, std::uint32_t alignment) {
  const std::uint64_t aligned = (value + alignment - 1) / alignment * alignment;
  if (aligned > std::numeric_limits<std::uint32_t>::max()) throw FormatError("the image would pass 4 GB");
  return static_cast<std::uint32_t>(aligned);
}

// PutU16 and PutU32 overwrite bytes that must already exist and check no bounds, so callers size
// the buffer first.
void PutU16(Bytes& out, std::size_t at, std::uint16_t v) { StoreU16LE(out.data() + at, v); }
void PutU32(Bytes& out, std::size_t at, std::uint32_t v) { StoreU32LE(out.data() + at, v); }

std::uint32_t ToU32(std::size_t v) {
  if (v > std::numeric_limits<std::uint32_t>::max()) throw FormatError("the resources would pass 4 GB");
  return static_cast<std::uint32_t>(v);
}

// Level 0 groups by type alone, level 1 by type and name together. Level 2 never asks, since each
// resource there has its own entry.
bool SameKey(const Resource& a, const Resource& b, int level) {
  if (!(a.Type == b.Type)) return false;
  return level == 0 || a.Name == b.Name;
}

}  // namespace

// The list is taken by value because it is sorted here. The section must really be loaded at rva,
// or its data entries point elsewhere.
Bytes WriteResourceSection(std::vector<Resource> resources, std::uint32_t rva) {
  // Grouping below compares neighbours only, so it depends on this sort. Resources alike in type,
  // name and language keep the caller's order.
  std::stable_sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
    if (!(a.Type == b.Type)) return ResourceNameLess(a.Type, b.Type);
    if (!(a.Name == b.Name)) return ResourceNameLess(a.Name, b.Name);
    return a.Language < b.Language;
  });
  // The runs of equal types, and within them of equal names, become the directories.
  const auto runsOf = [&](std::size_t first, std::size_t count, int level) {
    // Returns the index where each directory entry begins. Types A, A, B give 0 and 2 at level 0;
    // at level 2 every index is a start, so a repeated language is not merged.
    std::vector<std::size_t> starts;
    for (std::size_t i = first; i < first + count; ++i) {
      // The test for the first index comes before SameKey, so the element before the range is
      // never read.
      if (level == 2 || i == first || !SameKey(resources[i - 1], resources[i], level)) starts.push_back(i);
    }
    return starts;
  };
  // The end is exclusive, and limit keeps a run inside its parent's range.
  const auto runEnd = [&](std::size_t start, std::size_t limit, int level) {
    std::size_t end = start + 1;
    if (level < 2) {
      while (end < limit && SameKey(resources[start], resources[end], level)) ++end;
    }
    return end;
  };

  // Breadth first: the root, the type directories, the name directories.
  struct Table {
    // A half-open range in the sorted list. Level says what the entries of the table select: 0
    // types, 1 names, 2 languages.
    std::size_t First, End;
    int Level;
    std::uint32_t Offset = 0;
  };
  // The root exists even for an empty list, which then yields a single table without entries.
  std::vector<Table> tables{{0, resources.size(), 0}};
  // Indexed on purpose: push_back may move the vector, which would break iterators and references
  // into it.
  for (std::size_t t = 0; t < tables.size(); ++t) {
    if (tables[t].Level == 2) continue;
    for (std::size_t start : runsOf(tables[t].First, tables[t].End - tables[t].First, tables[t].Level)) {
      tables.push_back({start, runEnd(start, tables[t].End, tables[t].Level), tables[t].Level + 1});
    }
  }
  // All offsets are fixed before anything is written, because parents point forward to their
  // children. One numbered type with one numbered name and one language needs three tables of 16 +
  // 8 bytes, so its data entry starts at 72 and the names area at 88.
  std::uint32_t at = 0;
  for (Table& table : tables) {
    table.Offset = at;
    const std::size_t entries = runsOf(table.First, table.End - table.First, table.Level).size();
    at += ToU32(pe::kResourceTableSize + entries * pe::kResourceEntrySize);
  }
  const std::uint32_t dataEntriesAt = at;
  at += ToU32(resources.size() * pe::kResourceDataEntrySize);
  // Names: every text type or name, once per directory entry that carries it.
  Bytes names;
  const auto addName = [&](const std::u16string& text) {
    // Here at still marks the start of the names, so it must not advance until the last name is
    // added.
    const std::uint32_t offset = at + ToU32(names.size());
    AppendU16(names, static_cast<std::uint16_t>(text.size()));
    for (const char16_t c : text) AppendU16(names, static_cast<std::uint16_t>(c));
    return offset;
  };
  // Runs parallel to tables. The root has no name, and a numbered type or name leaves its 0
  // unused.
  std::vector<std::uint32_t> nameOffsets(tables.size(), 0);
  for (std::size_t t = 1; t < tables.size(); ++t) {
    // Any resource of the range would do, since all share the key that led to this table: the type
    // for level 1, type and name for level 2.
    const Resource& r = resources[tables[t].First];
    const ResourceName& name = tables[t].Level == 1 ? r.Type : r.Name;
    if (name.IsText()) {
      // The length in front of the text is 16 bits wide, so a longer name would be cut in its
      // count.
      if (name.Text.size() > 0xFFFF) throw FormatError("a resource name is longer than 65535 characters");
      nameOffsets[t] = addName(name.Text);
    }
  }
  at += ToU32(names.size());

  // Table fields that are not set below stay zero.
  Bytes out(at, 0);
  // Directory entries: a child table, or at the last level a data entry.
  for (std::size_t t = 0; t < tables.size(); ++t) {
    const Table& table = tables[t];
    // The same grouping as in the layout pass, so the entries fill exactly the room reserved for
    // them.
    const std::vector<std::size_t> starts = runsOf(table.First, table.End - table.First, table.Level);
    std::uint16_t named = 0;
    for (std::size_t i = 0; i < starts.size(); ++i) {
      const Resource& r = resources[starts[i]];
      const std::size_t entryAt = table.Offset + pe::kResourceTableSize + i * pe::kResourceEntrySize;
      std::uint32_t nameField = 0, offsetField = 0;
      if (table.Level == 2) {
        nameField = r.Language;
        // Data entry n belongs to sorted resource n, so the index of the resource gives the place
        // of its entry.
        offsetField = dataEntriesAt + ToU32(starts[i] * pe::kResourceDataEntrySize);
      } else {
        // The pass that built the tables added one child for every start, and no two tables of a
        // level begin at the same resource, so exactly one matches.
        const auto child = std::find_if(tables.begin(), tables.end(), [&](const Table& c) {
          return c.Level == table.Level + 1 && c.First == starts[i];
        });
        const ResourceName& name = table.Level == 0 ? r.Type : r.Name;
        const auto childIndex = static_cast<std::size_t>(child - tables.begin());
        // The high bit tells a name offset from a number, and in the second field a subdirectory
        // from a data entry.
        nameField = name.IsText() ? (nameOffsets[childIndex] | pe::kResourceNameIsString) : name.Id;
        // A count is enough to split the entries, because the sort put texts before numbers.
        if (name.IsText()) ++named;
        offsetField = child->Offset | pe::kResourceOffsetIsDirectory;
      }
      PutU32(out, entryAt, nameField);
      PutU32(out, entryAt + 4, offsetField);
    }
    // Checked before the two counts are narrowed to 16 bits; named cannot exceed the number of
    // starts.
    if (starts.size() > 0xFFFF) throw FormatError("a resource directory would hold more than 65535 entries");
    PutU16(out, table.Offset + pe::kResourceNamedCount, named);
    PutU16(out, table.Offset + pe::kResourceIdCount, static_cast<std::uint16_t>(starts.size() - named));
  }
  // At this point the names are the last part of the buffer, so their start is found by counting
  // back from its end.
  std::copy(names.begin(), names.end(), out.begin() + (at - names.size()));
  for (std::size_t i = 0; i < resources.size(); ++i) {
    // Padding counts from the section's start, so the loaded address is aligned too when rva is a
    // multiple of the alignment.
    out.resize(AlignUp(out.size(), pe::kResourceDataAlignment), 0);
    const std::size_t entryAt = dataEntriesAt + i * pe::kResourceDataEntrySize;
    if (resources[i].Data.size() > std::numeric_limits<std::uint32_t>::max() - out.size() - rva)
      throw FormatError("the resources would pass 4 GB");
    // An address in the image, not an offset in the tree: with rva 0x5000 and 0x60 bytes written
    // so far, the data lies at 0x5060.
    PutU32(out, entryAt, rva + ToU32(out.size()));
    PutU32(out, entryAt + 4, ToU32(resources[i].Data.size()));
    PutU32(out, entryAt + 8, resources[i].CodePage);
    AppendBytes(out, resources[i].Data);
  }
  return out;
}

Bytes ReplaceResources(std::span<const std::uint8_t> bytes, const std::vector<Resource>& resources) {
  const PeImage image = ReadPeImage(bytes);
  std::vector<PeSection> sections = image.Sections;
  // Alignments are powers of two; a file alignment past 64 KB would only pad the stub with zeros.
  const auto powerOfTwo = [](std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; };
  if (!powerOfTwo(image.FileAlignment) || image.FileAlignment > 0x10000 ||
      !powerOfTwo(image.SectionAlignment)) {
    throw FormatError("its file or section alignment is not a power of two (file alignment at most 64 KB)");
  }
  // Sections are rewritten and moved in place: they must follow the headers and each other in order.
  const std::uint64_t tableEnd =
      image.SectionTableOffset + sections.size() * std::uint64_t{pe::kSectionHeaderSize};
  if (image.SizeOfHeaders < tableEnd) throw FormatError("its SizeOfHeaders does not cover its section table");
  std::uint64_t virtualAt = image.SizeOfHeaders, fileAt = image.SizeOfHeaders;
  for (const PeSection& s : sections) {
    if (s.VirtualAddress < virtualAt || (s.RawSize != 0 && s.RawOffset < fileAt)) {
      throw FormatError("its sections overlap the headers or each other, or are out of order");
    }
    virtualAt = std::uint64_t{s.VirtualAddress} + std::max(s.VirtualSize, s.RawSize);
    if (s.RawSize != 0) fileAt = std::uint64_t{s.RawOffset} + s.RawSize;
  }
  std::uint64_t rawEnd = image.SizeOfHeaders;
  for (const PeSection& s : sections) {
    if (s.RawSize != 0) rawEnd = std::max<std::uint64_t>(rawEnd, std::uint64_t{s.RawOffset} + s.RawSize);
  }
  if (rawEnd != bytes.size()) {
    throw FormatError("it holds " +
                      std::to_string(bytes.size() - std::min<std::uint64_t>(rawEnd, bytes.size())) +
                      " bytes behind its last section, which a new resource section would cut off");
  }

  const PeDirectory resourceDirectory = image.Directory(pe::kResourceDirectory);
  const PeDirectory relocations = image.Directory(pe::kBaseRelocationDirectory);
  const PeSection* relocationSection =
      relocations.Size != 0 ? image.SectionOf(relocations.Address, relocations.Size) : nullptr;
  std::size_t index = sections.size();
  bool added = false;
  if (resourceDirectory.Size != 0) {
    const PeSection* old = image.SectionOf(resourceDirectory.Address, resourceDirectory.Size);
    if (old == nullptr || old->VirtualAddress != resourceDirectory.Address) {
      throw FormatError("its resource directory does not start a section of its own");
    }
    index = static_cast<std::size_t>(old - image.Sections.data());
  } else {
    // A new section goes before the base relocations at the end, where the linker would put it.
    if (!sections.empty() && relocationSection == &image.Sections.back()) index = sections.size() - 1;
    const std::uint64_t grownEnd = tableEnd + pe::kSectionHeaderSize;
    const bool room = grownEnd <= image.SizeOfHeaders &&
                      std::all_of(sections.begin(), sections.end(), [&](const PeSection& s) {
                        return s.RawSize == 0 || s.RawOffset >= grownEnd;
                      });
    if (!room) throw FormatError("its headers have no room for the header of a resource section");
    PeSection fresh;
    const char name[] = ".rsrc";
    std::copy(name, name + 5, fresh.Name.begin());
    fresh.Characteristics = pe::kResourceSectionCharacteristics;
    sections.insert(sections.begin() + static_cast<std::ptrdiff_t>(index), fresh);
    added = true;
  }
  for (std::size_t i = index + 1; i < sections.size(); ++i) {
    const PeSection& s = sections[i];
    const bool isRelocations =
        relocationSection != nullptr && s.VirtualAddress == relocationSection->VirtualAddress;
    if (!isRelocations) {
      throw FormatError("its section " + s.NameText() +
                        " lies behind the resources and cannot move (only base relocations can)");
    }
  }

  // Where each section lies after the resource section has its new size.
  std::uint64_t virtualEnd = image.SizeOfHeaders, fileEnd = AlignUp(image.SizeOfHeaders, image.FileAlignment);
  if (index > 0) {
    const PeSection& before = sections[index - 1];
    virtualEnd = std::uint64_t{before.VirtualAddress} + std::max(before.VirtualSize, before.RawSize);
    for (std::size_t i = 0; i < index; ++i) {
      if (sections[i].RawSize != 0)
        fileEnd = std::max(fileEnd, std::uint64_t{sections[i].RawOffset} + sections[i].RawSize);
    }
  }
  PeSection& rsrc = sections[index];
  const std::uint32_t oldRawSize = added ? 0 : rsrc.RawSize;
  if (!added && rsrc.RawOffset > bytes.size())
    throw FormatError("its resource section lies past the end of the file");
  if (added) {
    rsrc.VirtualAddress = AlignUp(virtualEnd, image.SectionAlignment);
    rsrc.RawOffset = AlignUp(fileEnd, image.FileAlignment);
  }
  const Bytes tree = WriteResourceSection(resources, rsrc.VirtualAddress);
  rsrc.VirtualSize = ToU32(tree.size());
  rsrc.RawSize = AlignUp(tree.size(), image.FileAlignment);

  Bytes out(bytes.begin(), bytes.begin() + std::min<std::size_t>(rsrc.RawOffset, bytes.size()));
  out.resize(rsrc.RawOffset, 0);
  AppendBytes(out, tree);
  out.resize(std::size_t{rsrc.RawOffset} + rsrc.RawSize, 0);
  std::vector<PeDirectory> directories = image.Directories;
  for (std::size_t i = index + 1; i < sections.size(); ++i) {
    PeSection& s = sections[i];
    const PeSection& before = sections[i - 1];
    const std::uint32_t oldAddress = s.VirtualAddress, oldOffset = s.RawOffset;
    s.VirtualAddress =
        AlignUp(std::uint64_t{before.VirtualAddress} + std::max(before.VirtualSize, before.RawSize),
                image.SectionAlignment);
    if (s.RawSize != 0) {
      s.RawOffset = ToU32(out.size());
      out.insert(out.end(), bytes.begin() + oldOffset, bytes.begin() + oldOffset + s.RawSize);
    }
    // Base relocations hold RVAs of the code they patch, not of themselves: only the directory moves.
    for (std::size_t d = 0; d < directories.size(); ++d) {
      if (d == pe::kSecurityDirectory || directories[d].Size == 0) continue;
      if (directories[d].Address >= oldAddress &&
          directories[d].Address < oldAddress + std::max(s.VirtualSize, s.RawSize))
        directories[d].Address = directories[d].Address - oldAddress + s.VirtualAddress;
    }
  }
  if (directories.size() <= pe::kResourceDirectory) throw FormatError("it has no resource data directory");
  directories[pe::kResourceDirectory] = {rsrc.VirtualAddress, rsrc.VirtualSize};

  const PeSection& last = sections.back();
  const std::uint32_t sizeOfImage = AlignUp(
      std::uint64_t{last.VirtualAddress} + std::max(last.VirtualSize, last.RawSize), image.SectionAlignment);
  const std::uint32_t o = image.OptionalOffset;
  PutU16(out, image.PeOffset + pe::kSectionCount, static_cast<std::uint16_t>(sections.size()));
  PutU32(out, o + pe::kSizeOfImage, sizeOfImage);
  PutU32(out, o + pe::kSizeOfInitializedData,
         LoadU32LE(out.data() + o + pe::kSizeOfInitializedData) - oldRawSize + rsrc.RawSize);
  for (std::size_t d = 0; d < directories.size(); ++d) {
    PutU32(out, image.DirectoriesOffset + d * pe::kDirectoryEntrySize, directories[d].Address);
    PutU32(out, image.DirectoriesOffset + d * pe::kDirectoryEntrySize + 4, directories[d].Size);
  }
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const std::size_t h = image.SectionTableOffset + i * pe::kSectionHeaderSize;
    const PeSection& s = sections[i];
    std::copy(s.Name.begin(), s.Name.end(), out.begin() + static_cast<std::ptrdiff_t>(h + pe::kSectionName));
    PutU32(out, h + pe::kSectionVirtualSize, s.VirtualSize);
    PutU32(out, h + pe::kSectionVirtualAddress, s.VirtualAddress);
    PutU32(out, h + pe::kSectionRawSize, s.RawSize);
    PutU32(out, h + pe::kSectionRawOffset, s.RawOffset);
    if (added && i == index) {
      std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(h + 24), 12,
                  0);  // no relocations or line numbers
      PutU32(out, h + pe::kSectionCharacteristics, s.Characteristics);
    }
  }
  PutU32(out, o + pe::kCheckSum, PeChecksum(out, o + pe::kCheckSum));
  return out;
}

}  // namespace wexo::pack
