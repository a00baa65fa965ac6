// Fuzzes what wexo pack reads of a stub it is handed and how it rewrites it: the PE headers, the
// resource tree, icon groups and version resources. Anything else than FormatError is a finding;
// whatever resources were read must come back whole from the image rewritten around them, and an
// .ico read from the input must give back the images it declares.
#include <algorithm>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "pack/format_error.h"
#include "pack/icon_file.h"
#include "pack/pe_format.h"
#include "pack/pe_image.h"
#include "pack/resource_reader.h"
#include "pack/resource_writer.h"
#include "pack/version_info_reader.h"
#include "pack/version_info_writer.h"

namespace {

using namespace wexo;

template <typename Call>
bool Refused(Call&& call) {
  try {
    call();
    return false;
  } catch (const pack::FormatError&) {
    return true;
  }
}

bool SameResource(const pack::Resource& a, const pack::Resource& b) {
  return a.Type == b.Type && a.Name == b.Name && a.Language == b.Language && a.CodePage == b.CodePage &&
         a.Data == b.Data;
}

void CheckIcon(std::span<const std::uint8_t> bytes) {
  std::vector<pack::IconImage> images;
  if (Refused([&] { images = pack::ReadIconFile(bytes); })) return;
  WEXO_REQUIRE(!images.empty());
  for (const pack::IconImage& image : images)
    WEXO_REQUIRE(image.Data.size() == image.Size && image.Size != 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> input(data, size);
  CheckIcon(input);
  std::vector<pack::Resource> resources;
  if (Refused([&] { resources = pack::ReadResources(input); })) return 0;
  for (const pack::Resource& r : resources) {
    if (r.Type == pack::ResourceName::Number(pack::pe::kRtGroupIcon))
      Refused([&] { pack::ReadIconGroup(r.Data); });
    if (r.Type == pack::ResourceName::Number(pack::pe::kRtVersion)) {
      pack::VersionInfo info;
      if (!Refused([&] { info = pack::ReadVersionInfo(r.Data); })) {
        // What the reader took in, the writer puts out, and it reads back the same.
        pack::Bytes written;
        if (!Refused([&] { written = pack::WriteVersionInfo(info); })) {
          const pack::VersionInfo again = pack::ReadVersionInfo(written);
          WEXO_REQUIRE(again.Strings == info.Strings && again.FileVersion == info.FileVersion &&
                       again.ProductVersion == info.ProductVersion);
        }
      }
    }
  }
  pack::Bytes rewritten;
  if (Refused([&] { rewritten = pack::ReplaceResources(input, resources); })) return 0;
  const std::vector<pack::Resource> back = pack::ReadResources(rewritten);
  WEXO_REQUIRE(back.size() == resources.size());
  for (const pack::Resource& r : resources) {
    WEXO_REQUIRE(
        std::any_of(back.begin(), back.end(), [&](const pack::Resource& b) { return SameResource(r, b); }));
  }
  const pack::PeImage image = pack::ReadPeImage(rewritten);
  WEXO_REQUIRE(image.CheckSum == pack::PeChecksum(rewritten, image.OptionalOffset + pack::pe::kCheckSum));
  return 0;
}
