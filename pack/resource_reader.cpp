// Walking the three levels of a resource tree (type, name, language), every offset checked.
#include "pack/resource_reader.h"

#include "pack/pe_format.h"
#include "storage/little_endian.h"

namespace wexo::pack {

namespace {

// Flattens a resource tree into a list by recursive descent. ReadResources cuts out the bytes the
// tree may address, ReadDirectory walks the levels depth first, and ReadData turns each leaf into
// one Resource. One Resource travels down by reference: each level overwrites its own field and
// the leaf copies the whole. Every tree offset passes Need before it is read, and a failed check
// throws, so no partial list is returned.
constexpr std::size_t kMaxResources = 65536;
// Data entries may share bytes; copies past this are a tree made to exhaust memory.
constexpr std::uint64_t kMaxResourceBytes = std::uint64_t{256} << 20;

class TreeReader {
 public:
  TreeReader(std::span<const std::uint8_t> bytes, const PeImage& image, std::span<const std::uint8_t> tree)
      : bytes_(bytes), image_(image), tree_(tree) {}

  void ReadDirectory(std::uint32_t at, int level, Resource& path, std::vector<Resource>& out) {
    Need(at, pe::kResourceTableSize);
    const std::uint32_t count = std::uint32_t{LoadU16LE(tree_.data() + at + pe::kResourceNamedCount)} +
                                LoadU16LE(tree_.data() + at + pe::kResourceIdCount);
    Need(at + pe::kResourceTableSize, std::uint64_t{count} * pe::kResourceEntrySize);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint8_t* entry = tree_.data() + at + pe::kResourceTableSize + i * pe::kResourceEntrySize;
      const std::uint32_t name = LoadU32LE(entry);
      const std::uint32_t offset = LoadU32LE(entry + 4);
      const bool isDirectory = (offset & pe::kResourceOffsetIsDirectory) != 0;
      const std::uint32_t target = offset & ~pe::kResourceOffsetIsDirectory;
      if (level == 2) {
        path.Language = static_cast<std::uint16_t>(name);
        if (isDirectory) throw FormatError("its resource tree is deeper than type, name and language");
        ReadData(target, path, out);
        continue;
      }
      ResourceName& slot = level == 0 ? path.Type : path.Name;
      slot = (name & pe::kResourceNameIsString) != 0
                 ? ResourceName::Named(ReadName(name & ~pe::kResourceNameIsString))
                 : ResourceName::Number(static_cast<std::uint16_t>(name));
      if (!isDirectory) throw FormatError("its resource tree ends before the language level");
      ReadDirectory(target, level + 1, path, out);
    }
  }

 private:
  void Need(std::uint64_t at, std::uint64_t size) const {
    if (at > tree_.size() || size > tree_.size() - at)
      throw FormatError("its resource tree points past its section");
  }

  std::u16string ReadName(std::uint32_t at) const {
    Need(at, 2);
    const std::uint16_t length = LoadU16LE(tree_.data() + at);
    Need(at + 2, std::uint64_t{length} * 2);
    std::u16string text;
    for (std::uint16_t i = 0; i < length; ++i)
      text += static_cast<char16_t>(LoadU16LE(tree_.data() + at + 2 + 2 * i));
    return text;
  }

  void ReadData(std::uint32_t at, Resource& path, std::vector<Resource>& out) {
    Need(at, pe::kResourceDataEntrySize);
    // Unlike the offsets in the tree, this is an address in the loaded image, so the image must
    // map it to the file.
    const std::uint32_t rva = LoadU32LE(tree_.data() + at);
    const std::uint32_t size = LoadU32LE(tree_.data() + at + 4);
    const std::optional<std::uint32_t> offset = image_.FileOffsetOf(rva, size);
    if (!offset) throw FormatError("a resource's data lies outside the image");
    // Shared subdirectories could multiply a small tree into millions of resources.
    if (out.size() >= kMaxResources) throw FormatError("its resource tree holds more than 65536 resources");
    // Counted before the copy, so an oversized resource is refused before memory is taken for it.
    copied_ += size;
    if (copied_ > kMaxResourceBytes) throw FormatError("its resources hold more than 256 MB");
    path.CodePage = LoadU32LE(tree_.data() + at + 8);
    path.Data.assign(bytes_.begin() + *offset, bytes_.begin() + *offset + size);
    path.FileOffset = *offset;
    out.push_back(path);
  }

  std::span<const std::uint8_t> bytes_;
  const PeImage& image_;
  std::span<const std::uint8_t> tree_;
  std::uint64_t copied_ = 0;
};

}  // namespace

std::vector<Resource> ReadResources(std::span<const std::uint8_t> bytes, const PeImage& image) {
  const PeDirectory directory = image.Directory(pe::kResourceDirectory);
  if (directory.Address == 0 || directory.Size == 0) return {};
  const PeSection* section = image.SectionOf(directory.Address, directory.Size);
  const std::optional<std::uint32_t> start = image.FileOffsetOf(directory.Address, directory.Size);
  if (section == nullptr || !start) throw FormatError("its resource directory lies outside the image");
  // Offsets in the tree count from the directory's start and may reach to the end of its section.
  const std::uint32_t reach = section->RawSize - (*start - section->RawOffset);
  TreeReader reader(bytes, image, bytes.subspan(*start, reach));
  std::vector<Resource> out;
  Resource path;
  reader.ReadDirectory(0, 0, path, out);
  return out;
}

std::vector<Resource> ReadResources(std::span<const std::uint8_t> bytes) {
  return ReadResources(bytes, ReadPeImage(bytes));
}

}  // namespace wexo::pack
