// Tests of the .ico reader and the icon group: every image comes through with its entry, and a file
// that is no sound icon is refused with the reason.
#include "pack/icon_file.h"

#include <gtest/gtest.h>

#include "support/expect_raises.h"
#include "support/icon_writer.h"

namespace wexo {
namespace {

using pack::Bytes;

TEST(IconFileTest, EveryImageAndItsEntryComeThroughAndTheGroupReadsBack) {
  // The flag picks the kind of image: false gives a bitmap, true a PNG, so both kinds pass through
  // the reader.
  const Bytes ico = test::WriteTestIcon({{16, false}, {32, false}, {48, true}, {256, true}});
  std::vector<pack::IconImage> images = pack::ReadIconFile(ico);
  // Has to stop the test on a mismatch, since the lines below index up to image 3.
  ASSERT_EQ(images.size(), 4u);
  EXPECT_EQ(images[0].Data, test::IconBitmap(16, 0x40));
  EXPECT_EQ(images[3].Data, test::IconPng(256, 0x40));
  EXPECT_EQ(images[3].Width, 0) << "256 is written as 0";
  // A group entry names its image by resource id where an .ico entry has a file offset, so the ids
  // must be set before the group is written. They become 10 to 13.
  for (std::size_t i = 0; i < images.size(); ++i) images[i].Id = static_cast<std::uint16_t>(10 + i);
  const std::vector<pack::IconImage> group = pack::ReadIconGroup(pack::WriteIconGroup(images));
  ASSERT_EQ(group.size(), images.size());
  for (std::size_t i = 0; i < group.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(group[i].Width, images[i].Width);
    EXPECT_EQ(group[i].BitCount, 32);
    EXPECT_EQ(group[i].Planes, 1);
    // The group holds entries without pixels, so its size field is compared with the length of the
    // data read from the file.
    EXPECT_EQ(group[i].Size, images[i].Data.size());
    EXPECT_EQ(group[i].Id, 10 + i);
  }
  // The .ico writer gives back the file our test writer made, byte for byte, and SameIcon sees
  // one changed byte of one image.
  EXPECT_EQ(pack::WriteIconFile(images), ico);
  EXPECT_TRUE(pack::SameIcon(pack::ReadIconFile(pack::WriteIconFile(images)), images));
  std::vector<pack::IconImage> changed = images;
  // Flips the lowest bit of the third image's last byte and leaves all entries alone, so only a
  // comparison of the data can notice.
  changed[2].Data.back() ^= 1;
  EXPECT_FALSE(pack::SameIcon(changed, images));
  // The first three images equal those of the full list; comparing just the common part would
  // wrongly call the icons the same.
  EXPECT_FALSE(pack::SameIcon(std::span(images).first(3), images));
}

TEST(IconFileTest, AZeroBitCountIsTakenFromTheBitmap) {
  Bytes ico = test::WriteTestIcon({{16, false}});
  // The file header takes 6 bytes. In the entry behind it, planes are at offset 4 and the bit
  // count at 6, two bytes each, so file bytes 10 to 13 are cleared. The values expected below can
  // then come only from the bitmap's own header.
  ico[6 + 4] = ico[6 + 5] = ico[6 + 6] = ico[6 + 7] = 0;  // planes and bit count of the entry
  const std::vector<pack::IconImage> images = pack::ReadIconFile(ico);
  EXPECT_EQ(images[0].Planes, 1);
  EXPECT_EQ(images[0].BitCount, 32);
}

TEST(IconFileTest, FilesThatAreNoSoundIconAreRefusedWithTheReason) {
  const Bytes good = test::WriteTestIcon({{16, false}, {32, true}});
  const auto changed = [&good](auto edit) {
    Bytes ico = good;
    edit(ico);
    return ico;
  };
  const struct {
    const char* name;
    Bytes ico;
    std::string reason;
  } kCases[] = {
      {"shorter than its header", Bytes(good.begin(), good.begin() + 5),
       "the file is 5 bytes, too short for its header"},
      {"cut inside its directory", Bytes(good.begin(), good.begin() + 30),
       "the file is cut short: its directory of 2 images needs 38 bytes, it has 30"},
      {"cut inside an image", Bytes(good.begin(), good.end() - 1),
       "image 2 lies past the end of the file (" + std::to_string(test::IconPng(32, 0x40).size()) +
           " bytes at offset " + std::to_string(38 + test::IconBitmap(16, 0x40).size()) + " of " +
           std::to_string(good.size() - 1) + ")"},
      {"an offset past the end", changed([](Bytes& b) { StoreU32LE(b.data() + 6 + 12, 0x7FFFFFFF); }),
       "image 1 lies past the end of the file (" + std::to_string(test::IconBitmap(16, 0x40).size()) +
           " bytes at offset 2147483647 of " + std::to_string(good.size()) + ")"},
      {"a cursor", changed([](Bytes& b) { b[2] = 2; }),
       "the file does not start like an icon (0, 1, image count)"},
      {"a PNG file", test::IconPng(16, 1), "the file does not start like an icon (0, 1, image count)"},
      {"no images", changed([](Bytes& b) { b[4] = 0; }), "the file holds no images"},
      {"an empty image", changed([](Bytes& b) { StoreU32LE(b.data() + 6 + 8, 0); }), "image 1 is empty"},
      {"an image of neither kind", changed([](Bytes& b) { b[38] = 'X'; }),
       "image 1 is neither a PNG image nor a bitmap"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    test::ExpectRaises<pack::FormatError>([&] { pack::ReadIconFile(c.ico); }, c.reason);
  }
}

}  // namespace
}  // namespace wexo
