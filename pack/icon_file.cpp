// The .ico file and the icon group: one directory layout read and written in two forms.
#include "pack/icon_file.h"

#include <algorithm>
#include <string>

#include "pack/icon_format.h"

namespace wexo::pack {

namespace {

// Reads the 12 bytes both forms share. The caller must have checked that they are in range, and
// must read the rest of the entry itself: an image offset in a file, an icon id in a group.
IconImage DecodeEntry(const std::uint8_t* e) {
  IconImage image;
  image.Width = e[ico::kWidth];
  image.Height = e[ico::kHeight];
  image.ColorCount = e[ico::kColorCount];
  image.Planes = LoadU16LE(e + ico::kPlanes);
  image.BitCount = LoadU16LE(e + ico::kBitCount);
  image.Size = LoadU32LE(e + ico::kBytesInRes);
  return image;
}

std::uint16_t CheckHeader(std::span<const std::uint8_t> bytes, std::uint32_t entrySize, const char* what) {
  if (bytes.size() < ico::kHeaderSize) {
    throw FormatError(std::string(what) + " is " + std::to_string(bytes.size()) +
                      " bytes, too short for its header");
  }
  if (LoadU16LE(bytes.data() + ico::kReserved) != 0 ||
      LoadU16LE(bytes.data() + ico::kType) != ico::kTypeIcon) {
    throw FormatError(std::string(what) + " does not start like an icon (0, 1, image count)");
  }
  const std::uint16_t count = LoadU16LE(bytes.data() + ico::kCount);
  if (count == 0) throw FormatError(std::string(what) + " holds no images");
  if (std::uint64_t{count} * entrySize > bytes.size() - ico::kHeaderSize) {
    throw FormatError(std::string(what) + " is cut short: its directory of " + std::to_string(count) +
                      " images needs " + std::to_string(ico::kHeaderSize + count * entrySize) +
                      " bytes, it has " + std::to_string(bytes.size()));
  }
  return count;
}

}  // namespace

std::vector<IconImage> ReadIconFile(std::span<const std::uint8_t> bytes) {
  const std::uint16_t count = CheckHeader(bytes, ico::kFileEntrySize, "the file");
  std::vector<IconImage> images;
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::uint8_t* e = bytes.data() + ico::kHeaderSize + i * ico::kFileEntrySize;
    IconImage image = DecodeEntry(e);
    const std::uint32_t offset = LoadU32LE(e + ico::kImageOffset);
    const std::string which = "image " + std::to_string(i + 1);
    if (image.Size == 0) throw FormatError(which + " is empty");
    if (offset > bytes.size() || image.Size > bytes.size() - offset) {
      throw FormatError(which + " lies past the end of the file (" + std::to_string(image.Size) +
                        " bytes at offset " + std::to_string(offset) + " of " + std::to_string(bytes.size()) +
                        ")");
    }
    image.Data.assign(bytes.begin() + offset, bytes.begin() + offset + image.Size);
    const bool png = image.Data.size() >= ico::kPngSignature.size() &&
                     std::equal(ico::kPngSignature.begin(), ico::kPngSignature.end(), image.Data.begin());
    const bool dib = image.Data.size() >= ico::kBitmapInfoHeaderSize &&
                     LoadU32LE(image.Data.data()) == ico::kBitmapInfoHeaderSize;
    if (!png && !dib) throw FormatError(which + " is neither a PNG image nor a bitmap");
    if (image.Planes == 0) image.Planes = dib ? LoadU16LE(image.Data.data() + ico::kDibPlanes) : 1;
    if (image.BitCount == 0) image.BitCount = dib ? LoadU16LE(image.Data.data() + ico::kDibBitCount) : 32;
    images.push_back(std::move(image));
  }
  return images;
}

namespace {

// The header and the first 12 bytes of every entry, which the file and the group share.
template <typename Tail>
Bytes WriteDirectory(std::span<const IconImage> images, Tail tail) {
  // After the shared 12 bytes, tail must append exactly the rest of the entry: 4 bytes for a file,
  // 2 for a group.
  Bytes out;
  AppendU16(out, 0);
  AppendU16(out, ico::kTypeIcon);
  AppendU16(out, static_cast<std::uint16_t>(images.size()));
  for (const IconImage& image : images) {
    out.push_back(image.Width);
    out.push_back(image.Height);
    out.push_back(image.ColorCount);
    out.push_back(0);
    AppendU16(out, image.Planes);
    AppendU16(out, image.BitCount);
    // The length comes from Data, not from Size, so images need their Data even when only a group
    // is written.
    AppendU32(out, static_cast<std::uint32_t>(image.Data.size()));
    tail(out, image);
  }
  return out;
}

}  // namespace

Bytes WriteIconFile(std::span<const IconImage> images) {
  // The first image follows the directory: with 2 images it starts at 6 + 2 * 16 = 38, and if it
  // is 100 bytes long the second starts at 138.
  std::uint32_t offset = ico::kHeaderSize + static_cast<std::uint32_t>(images.size()) * ico::kFileEntrySize;
  Bytes out = WriteDirectory(images, [&offset](Bytes& o, const IconImage& image) {
    AppendU32(o, offset);
    offset += static_cast<std::uint32_t>(image.Data.size());
  });
  // Must keep the directory's order, because the offsets were added up in it.
  for (const IconImage& image : images) AppendBytes(out, image.Data);
  return out;
}

bool SameIcon(std::span<const IconImage> a, std::span<const IconImage> b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const IconImage& x, const IconImage& y) {
    return x.Width == y.Width && x.Height == y.Height && x.ColorCount == y.ColorCount &&
           x.Planes == y.Planes && x.BitCount == y.BitCount && x.Data == y.Data;
  });
}

Bytes WriteIconGroup(std::span<const IconImage> images) {
  return WriteDirectory(images, [](Bytes& o, const IconImage& image) { AppendU16(o, image.Id); });
}

// Size is taken from the directory as it stands, since the group holds no image bytes to check it
// against.
std::vector<IconImage> ReadIconGroup(std::span<const std::uint8_t> bytes) {
  const std::uint16_t count = CheckHeader(bytes, ico::kGroupEntrySize, "the icon group");
  std::vector<IconImage> images;
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::uint8_t* e = bytes.data() + ico::kHeaderSize + i * ico::kGroupEntrySize;
    IconImage image = DecodeEntry(e);
    image.Id = LoadU16LE(e + ico::kGroupIconId);
    images.push_back(std::move(image));
  }
  return images;
}

}  // namespace wexo::pack
