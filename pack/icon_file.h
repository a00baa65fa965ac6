// Reads .ico files, and writes and reads the icon group resource that refers to their images.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pack/bytes.h"
#include "pack/format_error.h"

namespace wexo::pack {

/// One image of an icon, with its directory entry.
struct IconImage {
  std::uint8_t Width = 0;  // 0 means 256
  std::uint8_t Height = 0;
  std::uint8_t ColorCount = 0;
  std::uint16_t Planes = 0;
  std::uint16_t BitCount = 0;
  std::uint16_t Id = 0;  // the icon resource that holds it; set for a group
  Bytes Data;            // a PNG file or a DIB; empty when read from a group
  std::uint32_t Size = 0;
};

/// Every image of an .ico file, in file order. Raises FormatError with the reason for a file that
/// is no sound .ico: too short for its header or directory, not an icon, no images, an image that
/// lies past the end of the file or is neither PNG nor a bitmap. A zero planes or bit count is
/// filled from the image, as Windows picks images by it.
std::vector<IconImage> ReadIconFile(std::span<const std::uint8_t> bytes);

/// The .ico file of images (each with its Data), in their order: what ReadIconFile reads back.
Bytes WriteIconFile(std::span<const IconImage> images);
/// Whether a and b are the same images with the same directory entries (their Ids aside).
bool SameIcon(std::span<const IconImage> a, std::span<const IconImage> b);

/// The icon group resource for images, each with its Id set.
Bytes WriteIconGroup(std::span<const IconImage> images);
/// The entries of an icon group resource (Data empty). Raises FormatError when it is cut short.
std::vector<IconImage> ReadIconGroup(std::span<const std::uint8_t> bytes);

}  // namespace wexo::pack
