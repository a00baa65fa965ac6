// Tests of the PE resource writer and reader: trees read back whole, the image around the new
// section stays sound (relocations moved, sizes, directory, checksum), and the identity swap keeps
// what it does not replace.
#include "pack/resource_writer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "pack/icon_file.h"
#include "pack/installer_identity.h"
#include "pack/pe_format.h"
#include "pack/pe_image.h"
#include "pack/resource_reader.h"
#include "pack/version_info_reader.h"
#include "support/expect_raises.h"
#include "support/icon_writer.h"
#include "support/installer_fixture.h"
#include "support/pe_image_writer.h"

namespace wexo {
namespace {

using pack::Bytes;
using pack::Resource;
using pack::ResourceName;

// Out of tree order, with texts and numbers as types and names, one name in two languages, an
// empty resource and lengths that are no multiple of four. Sorted, MAINICON comes first, then type
// 3 with A, b, 2 in 0x407 and 2 in 0x409, and type 24 last.
std::vector<Resource> SampleResources() {
  return {
      {ResourceName::Number(24), ResourceName::Number(1), 0x409, 0, test::PatternBytes(1949)},
      {ResourceName::Named(u"MAINICON"), ResourceName::Number(7), 0x409, 0, test::PatternBytes(3, 2)},
      {ResourceName::Number(3), ResourceName::Number(2), 0x407, 0, test::PatternBytes(1128, 3)},
      {ResourceName::Number(3), ResourceName::Number(2), 0x409, 1252, test::PatternBytes(17, 4)},
      {ResourceName::Number(3), ResourceName::Named(u"b"), 0, 0, {}},
      {ResourceName::Number(3), ResourceName::Named(u"A"), 0, 0, test::PatternBytes(5, 5)},
  };
}

// The order the tree lists them in: types, then names, texts before numbers, then languages.
std::vector<Resource> Sorted(std::vector<Resource> resources) {
  std::stable_sort(resources.begin(), resources.end(), [](const Resource& a, const Resource& b) {
    // Each level decides only when the ones before it are equal; a language compared too early
    // would tear the entries of one name apart.
    if (!(a.Type == b.Type)) return pack::ResourceNameLess(a.Type, b.Type);
    if (!(a.Name == b.Name)) return pack::ResourceNameLess(a.Name, b.Name);
    return a.Language < b.Language;
  });
  return resources;
}

void ExpectSameResources(const std::vector<Resource>& got, const std::vector<Resource>& want) {
  // A failed ASSERT leaves only this helper, and the calling test goes on. It is needed here
  // because the loop indexes both lists by the length of the first.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(got[i].Type == want[i].Type);
    EXPECT_TRUE(got[i].Name == want[i].Name);
    EXPECT_EQ(got[i].Language, want[i].Language);
    EXPECT_EQ(got[i].CodePage, want[i].CodePage);
    EXPECT_EQ(got[i].Data, want[i].Data);
  }
}

TEST(ResourceWriterTest, ImagesWithAndWithoutResourcesAndRelocationsReadBackSound) {
  for (const bool relocations : {false, true}) {
    for (const std::uint16_t machine : {pack::pe::kMachineI386, pack::pe::kMachineAmd64}) {
      SCOPED_TRACE(testing::Message() << "relocations " << relocations << ", machine " << machine);
      // Kept unchanged to the end, since the relocation bytes are compared with it after each
      // rewrite.
      const Bytes bare = test::WriteMinimalPe32Image(relocations, machine);
      // Added to an image without resources, then rewritten larger and smaller.
      Bytes image = bare;
      std::vector<Resource> resources = SampleResources();
      // The first resource becomes 1, then 20001, then 11 bytes long. Every round rewrites the
      // image of the round before: the second grows the section by more than four pages of 0x1000,
      // so anything behind it has to move, and the third shrinks it again.
      for (const std::size_t grow : {0, 20000, 10}) {
        resources[0].Data = test::PatternBytes(grow + 1, 6);
        image = pack::ReplaceResources(image, resources);
        const pack::PeImage pe = pack::ReadPeImage(image);
        ExpectSameResources(pack::ReadResources(image), Sorted(resources));
        // The code section and .rsrc, and with relocations a third section behind them; .rsrc is
        // therefore at index 1 in both cases.
        ASSERT_EQ(pe.Sections.size(), relocations ? 3u : 2u);
        const pack::PeSection& rsrc = pe.Sections[1];
        EXPECT_EQ(rsrc.NameText(), ".rsrc");
        EXPECT_EQ(pe.Directory(pack::pe::kResourceDirectory).Address, rsrc.VirtualAddress);
        EXPECT_EQ(pe.Directory(pack::pe::kResourceDirectory).Size, rsrc.VirtualSize);
        EXPECT_EQ(rsrc.RawSize % pe.FileAlignment, 0u);
        const pack::PeSection& last = pe.Sections.back();
        // The image size is the end of the last section rounded up to a page: an end of 0x3004
        // plus 0xFFF is 0x4003, which the division and multiplication bring down to 0x4000.
        EXPECT_EQ(pe.SizeOfImage, (last.VirtualAddress + last.VirtualSize + 0xFFF) / 0x1000 * 0x1000);
        // Nothing may follow the last section, or the next round would be refused for trailing
        // data.
        EXPECT_EQ(image.size(), last.RawOffset + last.RawSize);
        // The function gets the place of the checksum field because a PE checksum leaves its own
        // field out of the sum; otherwise storing the result would change it.
        EXPECT_EQ(pe.CheckSum, pack::PeChecksum(image, pe.OptionalOffset + pack::pe::kCheckSum));
        EXPECT_NE(pe.CheckSum, 0u);
        // The code is where it was; the relocations moved behind the resources with their directory.
        EXPECT_EQ(image[0x200], 0xC3);
        if (relocations) {
          EXPECT_GE(last.VirtualAddress, rsrc.VirtualAddress + rsrc.VirtualSize);
          EXPECT_EQ(pe.Directory(pack::pe::kBaseRelocationDirectory).Address, last.VirtualAddress);
          // The bare image has its 12 bytes of relocations at file offset 0x400. Their section may
          // move in the file and in memory, but these bytes must not change.
          EXPECT_TRUE(std::equal(image.begin() + last.RawOffset, image.begin() + last.RawOffset + 12,
                                 bare.begin() + 0x400));
        }
      }
      // The image already holds exactly these resources, so a second write must change nothing,
      // padding and checksum included.
      EXPECT_EQ(pack::ReplaceResources(image, resources), image) << "the same inputs give the same bytes";
    }
  }
}

TEST(ResourceWriterTest, ImagesItCannotRewriteAreRefusedWithTheReason) {
  Bytes trailing = test::WriteMinimalPe32Image();
  trailing.push_back(1);
  // A .reloc that the relocation directory does not name could be anything: it cannot move.
  Bytes unnamed = pack::ReplaceResources(test::WriteMinimalPe32Image(true), SampleResources());
  const pack::PeImage pe = pack::ReadPeImage(unnamed);
  std::fill_n(unnamed.begin() + pe.DirectoriesOffset + 5 * 8, 8, 0);
  // A section whose raw data starts inside the headers: rewriting it would overwrite them.
  Bytes overHeaders = test::WriteMinimalPe32Image();
  StoreU32LE(overHeaders.data() + pack::ReadPeImage(overHeaders).SectionTableOffset + 20, 0);
  const Bytes notProgram = test::TinyStub();
  Bytes cut = test::WriteMinimalPe32Image();
  cut.resize(0x300);
  const struct {
    const char* name;
    Bytes image;
    std::string reason;
  } kCases[] = {
      {"data behind the last section", trailing,
       "it holds 1 bytes behind its last section, which a new resource section would cut off"},
      {"a section cut short", cut, "its section .text lies past the end of the file (the file is cut short)"},
      {"not a program", notProgram,
       "it has an MZ header but no PE header (an MS-DOS program or no program at all)"},
      {"a section over the headers", overHeaders,
       "its sections overlap the headers or each other, or are out of order"},
      {"a section behind that cannot move", unnamed,
       "its section .reloc lies behind the resources and cannot move (only base relocations can)"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    test::ExpectRaises<pack::FormatError>([&] { pack::ReplaceResources(c.image, SampleResources()); },
                                          c.reason);
  }
}

TEST(InstallerIdentityTest, TheIconAndVersionAreReplacedAndEverythingElseKept) {
  // A stub as the linker makes it: its own icon of three images, a second group, a manifest, a version.
  std::vector<Resource> original = {
      {ResourceName::Number(pack::pe::kRtManifest), ResourceName::Number(1), 0x409, 0,
       test::PatternBytes(900)},
  };
  pack::InstallerIdentity own;
  own.Icon = pack::ReadIconFile(test::WriteTestIcon({{16, false, 1}, {32, false, 2}, {48, true, 3}}));
  own.Version = pack::VersionInfo{};
  own.Version->Strings = {{"FileDescription", "Wexo setup loader"}};
  Bytes stub = pack::ReplaceResources(test::WriteMinimalPe32Image(true), original);
  stub = pack::ApplyIdentity(stub, own);
  {
    std::vector<Resource> withOther = pack::ReadResources(stub);
    pack::IconImage shared = pack::ReadIconFile(test::WriteTestIcon({{16, false, 1}})).front();
    shared.Id = 1;  // another group that shows the first image too
    withOther.push_back({ResourceName::Number(pack::pe::kRtGroupIcon), ResourceName::Named(u"OTHER"), 0x409,
                         0, pack::WriteIconGroup(std::vector<pack::IconImage>{shared})});
    stub = pack::ReplaceResources(stub, withOther);
  }

  pack::InstallerIdentity users;
  const Bytes ico = test::WriteTestIcon({{24, false, 9}, {256, true, 8}});
  users.Icon = pack::ReadIconFile(ico);
  users.Version = pack::VersionInfo{};
  users.Version->FileVersion = {2, 5, 1, 7};
  users.Version->Strings = {{"ProductName", "Fabrikam Zoo \xE2\x84\xA2"}};
  const Bytes out = pack::ApplyIdentity(stub, users);

  const std::vector<Resource> resources = pack::ReadResources(out);
  std::vector<std::uint16_t> icons;
  for (const Resource& r : resources) {
    if (r.Type.Id == pack::pe::kRtIcon) icons.push_back(r.Name.Id);
  }
  // Image 1 stays for OTHER; 2 and 3 go with the old group; the new ones take the free numbers.
  EXPECT_EQ(icons, (std::vector<std::uint16_t>{1, 2, 3}));
  const Resource* group = pack::FindResource(resources, ResourceName::Number(pack::pe::kRtGroupIcon),
                                             ResourceName::Named(u"MAINICON"));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->Language, 0x409);
  const std::vector<pack::IconImage> entries = pack::ReadIconGroup(group->Data);
  ASSERT_EQ(entries.size(), 2u);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(entries[i].Width, users.Icon->at(i).Width);
    const Resource* image = pack::FindResource(resources, ResourceName::Number(pack::pe::kRtIcon),
                                               ResourceName::Number(entries[i].Id));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Data, users.Icon->at(i).Data);
    EXPECT_EQ(entries[i].Size, image->Data.size());
  }
  EXPECT_EQ(entries[0].Id, 2);
  EXPECT_EQ(entries[1].Id, 3);
  EXPECT_EQ(
      pack::FindResource(resources, ResourceName::Number(pack::pe::kRtManifest), ResourceName::Number(1))
          ->Data,
      original[0].Data);
  const Resource* version =
      pack::FindResource(resources, ResourceName::Number(pack::pe::kRtVersion), ResourceName::Number(1));
  ASSERT_NE(version, nullptr);
  const pack::VersionInfo read = pack::ReadVersionInfo(version->Data);
  EXPECT_EQ(read.FileVersion, (pack::VersionNumber{2, 5, 1, 7}));
  EXPECT_EQ(read.Strings, users.Version->Strings) << "the stub's own fields are gone";
  EXPECT_EQ(
      std::count_if(resources.begin(), resources.end(), [](const Resource& r) { return r.Type.Id == 16; }),
      1);
}

}  // namespace
}  // namespace wexo
