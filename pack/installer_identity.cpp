// Swapping the icon group and the version resource of a stub.
#include "pack/installer_identity.h"

#include <algorithm>
#include <set>

#include "pack/pe_format.h"
#include "pack/resource_reader.h"
#include "pack/resource_writer.h"
#include "pack/version_info_reader.h"
#include "pack/version_info_writer.h"

namespace wexo::pack {

namespace {

// The language of the resources replaced, so that a lookup in the stub's language finds the new ones.
std::uint16_t LanguageOf(const std::vector<Resource>& resources, std::uint16_t type, const ResourceName& name,
                         std::uint16_t otherwise) {
  for (const Resource& r : resources) {
    if (r.Type.Id == type && !r.Type.IsText() && (name == ResourceName{} || r.Name == name))
      return r.Language;
  }
  return otherwise;
}

// For a stub that lacks the resource: the language of its version resource, else of any.
std::uint16_t DefaultLanguage(const std::vector<Resource>& resources) {
  return LanguageOf(resources, pe::kRtVersion, {}, resources.empty() ? 0 : resources.front().Language);
}

void ReplaceIcon(std::vector<Resource>& resources, const std::vector<IconImage>& icon) {
  const ResourceName group = ResourceName::Named(std::u16string(kMainIconName));
  const ResourceName groupType = ResourceName::Number(pe::kRtGroupIcon);
  const ResourceName iconType = ResourceName::Number(pe::kRtIcon);
  const std::uint16_t language = LanguageOf(resources, pe::kRtGroupIcon, group, DefaultLanguage(resources));
  // The images of the old group go with it, unless another group shows them too.
  std::set<std::uint16_t> oldImages, keptImages;
  for (const Resource& r : resources) {
    if (!(r.Type == groupType)) continue;
    std::set<std::uint16_t>& into = r.Name == group ? oldImages : keptImages;
    for (const IconImage& entry : ReadIconGroup(r.Data)) into.insert(entry.Id);
  }
  std::erase_if(resources, [&](const Resource& r) {
    if (r.Type == groupType) return r.Name == group;
    return r.Type == iconType && !r.Name.IsText() && oldImages.count(r.Name.Id) != 0 &&
           keptImages.count(r.Name.Id) == 0;
  });
  std::set<std::uint16_t> taken;
  for (const Resource& r : resources) {
    if (r.Type == iconType && !r.Name.IsText()) taken.insert(r.Name.Id);
  }
  std::vector<IconImage> images = icon;
  std::uint16_t next = 1;
  for (IconImage& image : images) {
    while (taken.count(next) != 0) ++next;
    if (next == 0) throw FormatError("the stub has no free icon resource numbers left");
    image.Id = next++;
    resources.push_back({iconType, ResourceName::Number(image.Id), language, 0, image.Data});
  }
  resources.push_back({groupType, group, language, 0, WriteIconGroup(images)});
}

void ReplaceVersion(std::vector<Resource>& resources, const VersionInfo& info) {
  const ResourceName type = ResourceName::Number(pe::kRtVersion);
  const std::uint16_t language = LanguageOf(resources, pe::kRtVersion, {}, DefaultLanguage(resources));
  // Removes version resources of every name and language, so that exactly one is left after the
  // push below.
  std::erase_if(resources, [&](const Resource& r) { return r.Type == type; });
  resources.push_back({type, ResourceName::Number(kVersionResourceId), language, 0, WriteVersionInfo(info)});
}

InstallerIdentity IdentityOf(const std::vector<Resource>& resources) {
  InstallerIdentity identity;
  const ResourceName groupType = ResourceName::Number(pe::kRtGroupIcon);
  const Resource* group =
      FindResource(resources, groupType, ResourceName::Named(std::u16string(kMainIconName)));
  for (const Resource& r : resources) {
    if (group == nullptr && r.Type == groupType) group = &r;
  }
  if (group != nullptr) {
    std::vector<IconImage> images = ReadIconGroup(group->Data);
    bool whole = true;
    for (IconImage& image : images) {
      const Resource* data =
          FindResource(resources, ResourceName::Number(pe::kRtIcon), ResourceName::Number(image.Id));
      if (data == nullptr) {
        whole = false;
        break;
      }
      image.Data = data->Data;
      image.Size = static_cast<std::uint32_t>(image.Data.size());
    }
    if (whole) identity.Icon = std::move(images);
  }
  for (const Resource& r : resources) {
    if (r.Type == ResourceName::Number(pe::kRtVersion)) {
      identity.Version = ReadVersionInfo(r.Data);
      break;
    }
  }
  return identity;
}

}  // namespace

InstallerIdentity ReadInstallerIdentity(std::span<const std::uint8_t> image) {
  return IdentityOf(ReadResources(image));
}

InstallerIdentity ReadInstallerIdentity(std::span<const std::uint8_t> start, std::uint64_t fileSize) {
  const PeImage image = ReadPeImage(start, fileSize);
  for (const PeSection& section : image.Sections) {
    // ReadPeImage holds raw data only against fileSize, so a start that is cut short has to be
    // caught here, before the resources are read from it. The sum is made in 64 bits because
    // offset and size together can pass 32.
    if (std::uint64_t{section.RawOffset} + section.RawSize > start.size())
      throw FormatError("its sections reach past the bytes read");
  }
  return IdentityOf(ReadResources(start, image));
}

Bytes ApplyIdentity(std::span<const std::uint8_t> stub, const InstallerIdentity& identity) {
  // Outside the try on purpose: a stub whose resource tree does not read raises to the caller
  // instead of being rewritten.
  std::vector<Resource> resources = ReadResources(stub);
  InstallerIdentity shown;
  try {
    // If this raises, shown stays empty as a whole. A bad version resource therefore also makes an
    // identical icon count as new.
    shown = IdentityOf(resources);
  } catch (const FormatError&) {
    // A group or version resource that does not read is replaced like any other.
  }
  // A part that identity leaves out is never new, so the stub's own stays. A part that the stub
  // lacks differs from any given one.
  const bool newIcon = identity.Icon && !(shown.Icon && SameIcon(*shown.Icon, *identity.Icon));
  const bool newVersion = identity.Version && shown.Version != identity.Version;
  // With nothing to change, the stub is copied without going through ReplaceResources, which keeps
  // it byte for byte.
  if (!newIcon && !newVersion) return Bytes(stub.begin(), stub.end());
  if (newIcon) ReplaceIcon(resources, *identity.Icon);
  if (newVersion) ReplaceVersion(resources, *identity.Version);
  return ReplaceResources(stub, resources);
}

}  // namespace wexo::pack
