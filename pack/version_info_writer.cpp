// Writing the block tree of a version resource.
#include "pack/version_info_writer.h"

#include <cstdio>

#include "pack/format_error.h"
#include "pack/utf16.h"

namespace wexo::pack {

namespace {

void Align(Bytes& out) {
  out.resize(
      (out.size() + version::kBlockAlignment - 1) / version::kBlockAlignment * version::kBlockAlignment, 0);
}

void AppendUtf16(Bytes& out, std::u16string_view text) {
  for (const char16_t c : text) AppendU16(out, static_cast<std::uint16_t>(c));
  AppendU16(out, 0);
}

// One block: its header, key and value, then the children, each already a whole block.
Bytes Block(std::u16string_view key, std::uint16_t type, const Bytes& value, std::uint16_t valueLength,
            const std::vector<Bytes>& children = {}) {
  Bytes out;
  AppendU16(out, 0);  // the length, known at the end
  // Passed in rather than taken from value's size, because its unit depends on the type: UTF-16
  // units for text, bytes for binary.
  AppendU16(out, valueLength);
  AppendU16(out, type);
  AppendUtf16(out, key);
  Align(out);
  AppendBytes(out, value);
  for (const Bytes& child : children) {
    // Padding goes before a child, never after the last one, so a block's length does not count
    // trailing padding.
    Align(out);
    AppendBytes(out, child);
  }
  // The length field has 16 bits; a larger size would be cut short by the cast below.
  if (out.size() > 0xFFFF) throw FormatError("the version resource would pass 65535 bytes");
  StoreU16LE(out.data() + version::kBlockLength, static_cast<std::uint16_t>(out.size()));
  return out;
}

Bytes Fixed(const VersionInfo& info) {
  Bytes out;
  AppendU32(out, version::kFixedSignature);
  AppendU32(out, version::kFixedStructVersion);
  for (const VersionNumber* number : {&info.FileVersion, &info.ProductVersion}) {
    AppendU32(out, std::uint32_t{(*number)[0]} << 16 | (*number)[1]);
    AppendU32(out, std::uint32_t{(*number)[2]} << 16 | (*number)[3]);
  }
  for (const std::uint32_t field :
       {info.FileFlagsMask, info.FileFlags, info.FileOs, info.FileType, info.FileSubtype})
    AppendU32(out, field);
  AppendU32(out, 0);  // no file date: the same inputs give the same bytes
  AppendU32(out, 0);
  return out;
}

}  // namespace

Bytes WriteVersionInfo(const VersionInfo& info) {
  std::vector<Bytes> strings;
  for (const auto& [name, value] : info.Strings) {
    const std::u16string text = Utf8ToUtf16(value);
    Bytes encoded;
    AppendUtf16(encoded, text);
    if (text.size() >= 0xFFFF) throw FormatError("the version field " + name + " is too long");
    strings.push_back(
        Block(Utf8ToUtf16(name), version::kTypeText, encoded, static_cast<std::uint16_t>(text.size() + 1)));
  }
  char tableKey[9];
  std::snprintf(tableKey, sizeof tableKey, "%04X%04X", info.Language, info.CodePage);
  const Bytes table = Block(Utf8ToUtf16(tableKey), version::kTypeText, {}, 0, strings);
  Bytes translation;
  AppendU16(translation, info.Language);
  AppendU16(translation, info.CodePage);
  const Bytes var = Block(version::kTranslationKey, version::kTypeBinary, translation, 4);
  std::vector<Bytes> children;
  if (!info.Strings.empty())
    children.push_back(Block(version::kStringFileInfoKey, version::kTypeText, {}, 0, {table}));
  children.push_back(Block(version::kVarFileInfoKey, version::kTypeText, {}, 0, {var}));
  return Block(version::kRootKey, version::kTypeBinary, Fixed(info), version::kFixedSize, children);
}

}  // namespace wexo::pack
