// Finding and rewriting requestedExecutionLevel in the stub's manifest as text: the manifest is
// XML that the stub's build writes, and rewriting the one attribute in place keeps every other
// byte of it (an XML round trip would not).
#include "pack/execution_level.h"

#include "pack/format_error.h"
#include "pack/pe_format.h"
#include "pack/resource_reader.h"
#include "pack/resource_writer.h"

namespace wexo::pack {

namespace {

// Where the level's value lies in a manifest's text.
struct LevelPlace {
  // Offset counts from the start of the whole text, not of the element, and the span leaves out
  // the quotes, so it can be cut out or replaced as it stands.
  std::size_t Offset = 0, Size = 0;
};

// Skips comments, so that an element named inside one is not taken for the real one.
std::optional<LevelPlace> FindLevel(std::string_view text) {
  constexpr std::string_view kElement = "<requestedExecutionLevel";
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('<', at);
    if (open == std::string_view::npos) return std::nullopt;
    if (text.substr(open, 4) == "<!--") {
      const std::size_t close = text.find("-->", open + 4);
      // An unclosed comment swallows the rest of the text, so no element behind it counts.
      if (close == std::string_view::npos) return std::nullopt;
      at = close + 3;
      continue;
    }
    // The name must be followed by white space, so a longer element name that merely starts the
    // same is passed over. The length test comes first because it guards the read of
    // text[nameEnd].
    const std::size_t nameEnd = open + kElement.size();
    if (text.substr(open, kElement.size()) != kElement || nameEnd >= text.size() ||
        (text[nameEnd] != ' ' && text[nameEnd] != '\t' && text[nameEnd] != '\r' && text[nameEnd] != '\n')) {
      at = open + 1;
      continue;
    }
    const std::size_t end = text.find('>', nameEnd);
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view attributes = text.substr(nameEnd, end - nameEnd);
    // " level" with its space, so that no attribute whose name ends in "level" is taken for it.
    for (std::size_t name = attributes.find("level"); name != std::string_view::npos;
         name = attributes.find("level", name + 1)) {
      if (name == 0) continue;
      const char before = attributes[name - 1];
      if (before != ' ' && before != '\t' && before != '\r' && before != '\n') continue;
      std::size_t p = name + 5;
      while (p < attributes.size() && (attributes[p] == ' ' || attributes[p] == '\t')) ++p;
      if (p >= attributes.size() || attributes[p] != '=') continue;
      ++p;
      while (p < attributes.size() && (attributes[p] == ' ' || attributes[p] == '\t')) ++p;
      // From here on a malformed value ends the search with no place, whereas a mere "level"
      // without an equals sign only moves it to the next match.
      if (p >= attributes.size() || (attributes[p] != '"' && attributes[p] != '\'')) return std::nullopt;
      const std::size_t close = attributes.find(attributes[p], p + 1);
      if (close == std::string_view::npos) return std::nullopt;
      // For <requestedExecutionLevel level="asInvoker"/> at the start of the text, nameEnd is 24,
      // the opening quote is at p = 7 and the closing one at 17, which gives Offset 32 and Size 9.
      return LevelPlace{nameEnd + p + 1, close - p - 1};
    }
    // The first matching element decides: when it has no level, later ones are not tried.
    return std::nullopt;
  }
  return std::nullopt;
}

// The view borrows the buffer, so it holds only until data is changed or destroyed.
std::string_view TextOf(const Bytes& data) {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

// The pointer leads into the vector itself, so the caller can edit the manifest in place, as long
// as the vector does not reallocate meanwhile.
Resource* FirstManifest(std::vector<Resource>& resources) {
  for (Resource& r : resources) {
    if (r.Type == ResourceName::Number(pe::kRtManifest)) return &r;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> RequestedLevel(const std::vector<Resource>& resources) {
  for (const Resource& r : resources) {
    if (r.Type != ResourceName::Number(pe::kRtManifest)) continue;
    const std::optional<LevelPlace> place = FindLevel(TextOf(r.Data));
    // A first manifest without a level gives none, even if another manifest follows.
    if (!place) return std::nullopt;
    return std::string(TextOf(r.Data).substr(place->Offset, place->Size));
  }
  return std::nullopt;
}

Bytes RequireAdministrator(std::span<const std::uint8_t> stub) {
  std::vector<Resource> resources = ReadResources(stub);
  Resource* manifest = FirstManifest(resources);
  if (manifest == nullptr)
    throw FormatError("the stub has no application manifest whose execution level could ask for elevation");
  const std::optional<LevelPlace> place = FindLevel(TextOf(manifest->Data));
  if (!place) throw FormatError("the stub's manifest has no requestedExecutionLevel level to rewrite");
  const std::string_view level = TextOf(manifest->Data).substr(place->Offset, place->Size);
  if (level == kRequireAdministrator) return Bytes(stub.begin(), stub.end());
  if (level != kAsInvoker) {
    throw FormatError("the stub's manifest requests level \"" + std::string(level) + "\", not " +
                      std::string(kAsInvoker) + " to rewrite");
  }
  // The new value is longer (20 bytes for 9), so the text is joined afresh from the part before
  // the value, the new value and the part after it.
  Bytes data(manifest->Data.begin(), manifest->Data.begin() + static_cast<std::ptrdiff_t>(place->Offset));
  data.insert(data.end(), kRequireAdministrator.begin(), kRequireAdministrator.end());
  data.insert(data.end(), manifest->Data.begin() + static_cast<std::ptrdiff_t>(place->Offset + place->Size),
              manifest->Data.end());
  // This ends the life of the bytes that level views, so level must not be read below.
  manifest->Data = std::move(data);
  // The old offset pointed at the former bytes in the stub, which are no longer this resource's
  // data.
  manifest->FileOffset = 0;
  return ReplaceResources(stub, resources);
}

}  // namespace wexo::pack
