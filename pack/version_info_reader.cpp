// Reading the block tree of a version resource, every length checked against its parent.
#include "pack/version_info_reader.h"

#include <charconv>

#include "pack/format_error.h"
#include "pack/utf16.h"
#include "storage/little_endian.h"

namespace wexo::pack {

namespace {

// Parses a version resource into a tree of blocks and copies the wanted parts into a VersionInfo.
// ReadBlock reads one block, calls itself for the children and reports the block's length, so that
// the parent can step to the next sibling. ReadVersionInfo then walks the tree, taking the numbers
// from the root's value through NumberAt and the strings through TextOf. Keys are copies, but each
// Value is a span into the caller's bytes, which must outlive the tree.
struct BlockView {
  std::u16string Key;
  std::uint16_t Type = 0;
  std::span<const std::uint8_t> Value;
  std::vector<BlockView> Children;
};

std::size_t Aligned(std::size_t at) {
  return (at + version::kBlockAlignment - 1) / version::kBlockAlignment * version::kBlockAlignment;
}

// bytes: exactly one block and whatever follows it in its parent.
BlockView ReadBlock(std::span<const std::uint8_t> bytes, std::size_t* consumed, int depth) {
  if (depth > 4) throw FormatError("the version resource nests too deep");
  if (bytes.size() < version::kBlockKey) throw FormatError("the version resource is cut short");
  const std::uint16_t length = LoadU16LE(bytes.data() + version::kBlockLength);
  if (length < version::kBlockKey || length > bytes.size())
    throw FormatError("a version block's length does not fit");
  bytes = bytes.first(length);
  BlockView block;
  const std::uint16_t valueLength = LoadU16LE(bytes.data() + version::kBlockValueLength);
  block.Type = LoadU16LE(bytes.data() + version::kBlockType);
  std::size_t at = version::kBlockKey;
  while (true) {
    if (at + 2 > bytes.size()) throw FormatError("a version block's key has no end");
    const std::uint16_t c = LoadU16LE(bytes.data() + at);
    at += 2;
    if (c == 0) break;
    block.Key += static_cast<char16_t>(c);
  }
  at = std::min(Aligned(at), bytes.size());
  const std::size_t valueBytes =
      block.Type == version::kTypeText ? std::size_t{valueLength} * 2 : valueLength;
  // Some writers count a text value in bytes; never read past the block.
  block.Value = bytes.subspan(at, std::min(valueBytes, bytes.size() - at));
  at = std::min(Aligned(at + block.Value.size()), bytes.size());
  while (at < bytes.size()) {
    std::size_t used = 0;
    block.Children.push_back(ReadBlock(bytes.subspan(at), &used, depth + 1));
    at = std::min(Aligned(at + used), bytes.size());
  }
  *consumed = length;
  return block;
}

// Stops at the first NUL or at the end, so a value without a NUL still gives its text; an odd last
// byte is dropped.
std::u16string TextOf(std::span<const std::uint8_t> value) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
    const std::uint16_t c = LoadU16LE(value.data() + i);
    if (c == 0) break;
    text += static_cast<char16_t>(c);
  }
  return text;
}

VersionNumber NumberAt(std::span<const std::uint8_t> fixed, std::uint32_t at) {
  const std::uint32_t ms = LoadU32LE(fixed.data() + at), ls = LoadU32LE(fixed.data() + at + 4);
  return {static_cast<std::uint16_t>(ms >> 16), static_cast<std::uint16_t>(ms),
          static_cast<std::uint16_t>(ls >> 16), static_cast<std::uint16_t>(ls)};
}

}  // namespace

VersionInfo ReadVersionInfo(std::span<const std::uint8_t> bytes) {
  std::size_t used = 0;
  const BlockView root = ReadBlock(bytes, &used, 0);
  if (root.Key != version::kRootKey)
    throw FormatError("the version resource does not start with VS_VERSION_INFO");
  if (root.Value.size() < version::kFixedSize || LoadU32LE(root.Value.data()) != version::kFixedSignature) {
    throw FormatError("the version resource has no fixed file information");
  }
  VersionInfo info;
  info.FileVersion = NumberAt(root.Value, version::kFixedFileVersionMs);
  info.ProductVersion = NumberAt(root.Value, version::kFixedProductVersionMs);
  info.FileFlagsMask = LoadU32LE(root.Value.data() + version::kFixedFlagsMask);
  info.FileFlags = LoadU32LE(root.Value.data() + version::kFixedFlags);
  info.FileOs = LoadU32LE(root.Value.data() + version::kFixedOs);
  info.FileType = LoadU32LE(root.Value.data() + version::kFixedType);
  info.FileSubtype = LoadU32LE(root.Value.data() + version::kFixedSubtype);
  bool haveTable = false;
  for (const BlockView& child : root.Children) {
    if (child.Key == version::kStringFileInfoKey && !child.Children.empty() && !haveTable) {
      const BlockView& table = child.Children.front();
      const std::string key = Utf16ToUtf8(table.Key);
      std::uint32_t pair = 0;
      const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), pair, 16);
      if (key.size() == 8 && error == std::errc() && end == key.data() + key.size()) {
        info.Language = static_cast<std::uint16_t>(pair >> 16);
        info.CodePage = static_cast<std::uint16_t>(pair);
      }
      for (const BlockView& field : table.Children)
        info.Strings.emplace_back(Utf16ToUtf8(field.Key), Utf16ToUtf8(TextOf(field.Value)));
      haveTable = true;
    } else if (child.Key == version::kVarFileInfoKey && !haveTable) {
      for (const BlockView& var : child.Children) {
        if (var.Key == version::kTranslationKey && var.Value.size() >= 4) {
          info.Language = LoadU16LE(var.Value.data());
          info.CodePage = LoadU16LE(var.Value.data() + 2);
        }
      }
    }
  }
  return info;
}

}  // namespace wexo::pack
