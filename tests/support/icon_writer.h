// Test helper: .ico files made at test time, with bitmap images (a BITMAPINFOHEADER, 32-bit
// pixels, an AND mask) and PNG images (a real PNG, deflated with zlib).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pack/bytes.h"

namespace wexo::test {

struct TestIconImage {
  int size;  // width and height; 256 is written as 0 in the directory
  bool png;
  std::uint8_t shade = 0x40;  // the colour of every pixel, so images of one size differ
};

inline pack::Bytes IconBitmap(int size, std::uint8_t shade) {
  pack::Bytes dib;
  const auto n = static_cast<std::uint32_t>(size);
  pack::AppendU32(dib, 40);
  pack::AppendU32(dib, n);
  pack::AppendU32(dib, 2 * n);  // the XOR image and the AND mask
  pack::AppendU16(dib, 1);
  pack::AppendU16(dib, 32);
  for (int i = 0; i < 6; ++i) pack::AppendU32(dib, 0);
  for (std::uint32_t i = 0; i < n * n; ++i) {
    const std::uint8_t pixel[4] = {shade, static_cast<std::uint8_t>(i), 0x20, 0xFF};
    dib.insert(dib.end(), pixel, pixel + 4);
  }
  const std::uint32_t maskRow = (n + 31) / 32 * 4;
  dib.insert(dib.end(), std::size_t{maskRow} * n, 0);
  return dib;
}

inline void AppendPngChunk(pack::Bytes& png, const char* type, const pack::Bytes& data) {
  pack::Bytes body(type, type + 4);
  pack::AppendBytes(body, data);
  const auto big = [&png](std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<std::uint8_t>(v >> shift));
  };
  big(static_cast<std::uint32_t>(data.size()));
  pack::AppendBytes(png, body);
  big(static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
}

inline pack::Bytes IconPng(int size, std::uint8_t shade) {
  pack::Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  pack::Bytes header;
  for (int k = 0; k < 2; ++k) {
    for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<std::uint8_t>(size >> shift));
  }
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA
  AppendPngChunk(png, "IHDR", header);
  pack::Bytes raw;
  for (int y = 0; y < size; ++y) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < size; ++x)
      raw.insert(raw.end(), {shade, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 0xFF});
  }
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  pack::Bytes packed(packedSize);
  compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 9);
  packed.resize(packedSize);
  AppendPngChunk(png, "IDAT", packed);
  AppendPngChunk(png, "IEND", {});
  return png;
}

/// The .ico file of images, the images behind the directory in order.
inline pack::Bytes WriteTestIcon(const std::vector<TestIconImage>& images) {
  std::vector<pack::Bytes> data;
  for (const TestIconImage& image : images)
    data.push_back(image.png ? IconPng(image.size, image.shade) : IconBitmap(image.size, image.shade));
  pack::Bytes ico;
  pack::AppendU16(ico, 0);
  pack::AppendU16(ico, 1);
  pack::AppendU16(ico, static_cast<std::uint16_t>(images.size()));
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    const auto side = static_cast<std::uint8_t>(images[i].size == 256 ? 0 : images[i].size);
    ico.insert(ico.end(), {side, side, 0, 0});
    pack::AppendU16(ico, 1);
    pack::AppendU16(ico, 32);
    pack::AppendU32(ico, static_cast<std::uint32_t>(data[i].size()));
    pack::AppendU32(ico, offset);
    offset += static_cast<std::uint32_t>(data[i].size());
  }
  for (const pack::Bytes& d : data) pack::AppendBytes(ico, d);
  return ico;
}

/// Three sizes, the largest as PNG, as applications ship them.
inline pack::Bytes WriteTestIcon() { return WriteTestIcon({{16, false}, {32, false}, {256, true}}); }

}  // namespace wexo::test
