// The library's readers against installers our writers build: every part read back byte for byte,
// from a file named on a hand-off command line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "sdk/sdk_fixture.h"
#include "support/temp_dir.h"

namespace wexo::test {
namespace {

using pack::BlockKind;

// Builds installers in several shapes, reads them back through the library and compares the result
// with what went in. FixtureOf turns a Shape into a fixture, ReadEverything or ReadFromMemory
// collects the parts, and ExpectPartsOf compares them. The hand-off tests write the file to disk
// first, because LoaderHandOffLine runs the loader over that path and the recorded command line is
// parsed into the hand-off that wexo_open takes. ReadEverything closes its handle, so each full
// reading needs a fresh one; tests that call the readers directly close their own.
struct Shape {
  const char* name;
  BlockKind messages, setupData;
  std::size_t tailSize, installationDataSize;
  // Passed to WriteMessagesFile as the gap before the texts; 0 leaves the fixture's own messages
  // file in place.
  std::uint32_t textGap;
};

// Tails and installation data long enough for several chunks, and the empty cases.
const Shape kShapes[] = {
    {"deflated blocks, tail, installation data", BlockKind::kDeflated, BlockKind::kDeflated, 10000, 300, 0},
    {"stored blocks, tail, installation data", BlockKind::kStored, BlockKind::kStored, 10000, 300, 0},
    {"deflated blocks, no tail", BlockKind::kDeflated, BlockKind::kDeflated, 0, 300, 0},
    {"stored blocks, no tail, no installation data", BlockKind::kStored, BlockKind::kStored, 0, 0, 0},
    {"mixed blocks, a tail of one chunk's size, empty installation data", BlockKind::kStored,
     BlockKind::kDeflated, 4096, 0, 0},
    {"deflated blocks, a gap before the texts", BlockKind::kDeflated, BlockKind::kStored, 1, 9000, 12},
};

InstallerFixture FixtureOf(const Shape& shape) {
  InstallerFixture f;
  f.parts.MessagesBlock = shape.messages;
  f.parts.SetupDataBlock = shape.setupData;
  f.parts.SetupDataTail = PatternBytes(shape.tailSize, 11);
  f.parts.InstallationData = PatternBytes(shape.installationDataSize, 5);
  // Texts that fill their entries to the byte, carry fill behind their NUL, or are empty.
  f.messages[3] = "abc";
  f.messages[4] = "";
  f.messages[147] = std::string(300, 'x');
  // The explicit length 8 keeps the NUL and the three letters behind it; built from the bare
  // literal, the string would end after "with". Summary texts are compared with all their bytes,
  // unlike messages, which end at their NUL.
  f.parts.Summary.Texts[2] = std::string("with\0nul", 8);
  f.parts.Summary.Texts[5] = "";
  f.parts.Summary.Fixed[0] = 0xA5;
  f.parts.Summary.SetSkipPrompt(true);
  // Has to follow the changes to f.messages, since the file is written from the texts as they
  // stand at this call.
  if (shape.textGap != 0) f.parts.MessagesFile = pack::WriteMessagesFile(f.messages, shape.textGap);
  return f;
}

void ExpectPartsOf(const InstallerFixture& f, const ReadBack& r) {
  // After an error the later parts were never read, so comparing them would only add noise. ASSERT
  // leaves this helper alone; the calling test runs on.
  ASSERT_EQ(r.error, WEXO_OK) << wexo_error_text(r.error) << " " << r.detail;
  EXPECT_EQ(r.messages, ExpectedMessages(f.messages));
  const std::vector<std::string> texts(f.parts.Summary.Texts.begin(), f.parts.Summary.Texts.end());
  EXPECT_EQ(r.summaryTexts, texts);
  EXPECT_EQ(r.summaryFixed,
            std::vector<std::uint8_t>(f.parts.Summary.Fixed.begin(), f.parts.Summary.Fixed.end()));
  // A constant, because FixtureOf sets the flag for every shape; a fixture made another way has to
  // set it too.
  EXPECT_TRUE(r.skipPrompt);
  EXPECT_EQ(r.tailSize, f.parts.SetupDataTail.size());
  EXPECT_EQ(r.tail, f.parts.SetupDataTail);
  EXPECT_EQ(r.installationData, f.parts.InstallationData);
}

TEST(SdkReader, EveryPartByteForByteFromTheHandOff) {
  TempDir dir;
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    const InstallerFixture f = FixtureOf(shape);
    pack::InstallerLayout layout;
    const Bytes file = f.Build(&layout);
    // The space and the two-byte UTF-8 letter make the path prove that quoting and non-ASCII bytes
    // survive the hand-off.
    const std::string path = dir.Write("My Setup \xC3\xA9.exe", file);
    wexo_hand_off h;
    ASSERT_EQ(wexo_parse_hand_off(LoaderHandOffLine(path, "/SP- /DIR=\"C:\\a b\"").c_str(), &h), WEXO_OK);
    EXPECT_STREQ(h.installer, path.c_str());
    EXPECT_STREQ(h.parameters, "/SP- /DIR=\"C:\\a b\"");
    wexo_installer* w = nullptr;
    ASSERT_EQ(wexo_open(&h, &w), WEXO_OK);
    const wexo_index* x = wexo_index_of(w);
    EXPECT_EQ(x->index_offset, layout.IndexOffset);
    EXPECT_EQ(x->exe_adler32, layout.Index.ExeAdler32);
    EXPECT_EQ(wexo_installation_data_size(w), f.parts.InstallationData.size());
    EXPECT_EQ(wexo_message(w, 0), nullptr) << "a message before the messages are read";
    // Pieces of one byte and pieces larger than a chunk give the same bytes.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{5000}}) {
      SCOPED_TRACE(piece);
      wexo_installer* again = nullptr;
      // A new handle for each piece size, because ReadEverything reads to the end and closes it.
      // The outer w stays open meanwhile, so handles on the same file must not disturb each other.
      ASSERT_EQ(wexo_open(&h, &again), WEXO_OK);
      ExpectPartsOf(f, ReadEverything(again, piece));
    }
    ExpectPartsOf(f, ReadEverything(w));
    wexo_free_hand_off(&h);
  }
}

TEST(SdkReader, TheSummaryTwiceAndTheInstallationDataFromAnyPosition) {
  const InstallerFixture f = FixtureOf(kShapes[0]);
  const Bytes file = f.Build();
  wexo_installer* w = nullptr;
  ASSERT_EQ(wexo_open_memory(file.data(), file.size(), &w), WEXO_OK);
  const wexo_summary* first = nullptr;
  const wexo_summary* second = nullptr;
  ASSERT_EQ(wexo_read_summary(w, &first), WEXO_OK);
  ASSERT_EQ(wexo_read_summary(w, &second), WEXO_OK);
  // The same pointer, not merely equal contents: a second call returns the summary already held by
  // the handle.
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first->text[0], text::kTitle);

  std::uint8_t bytes[10];
  std::size_t got = 0;
  // This shape has 300 bytes of installation data, so from 295 a request for 10 yields 5. The next
  // read yields 0 and still succeeds, which is how the end is told, while seeking to 301 is
  // refused.
  ASSERT_EQ(wexo_seek_installation_data(w, 295), WEXO_OK);
  ASSERT_EQ(wexo_read_installation_data(w, bytes, sizeof bytes, &got), WEXO_OK);
  ASSERT_EQ(got, 5u);
  EXPECT_TRUE(std::equal(bytes, bytes + 5, f.parts.InstallationData.begin() + 295));
  ASSERT_EQ(wexo_read_installation_data(w, bytes, sizeof bytes, &got), WEXO_OK);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(wexo_seek_installation_data(w, 301), WEXO_ERROR_USAGE);
  EXPECT_EQ(wexo_message(w, 148), nullptr);
  wexo_close(w);
}

TEST(SdkReader, TheCodePageAsTheToolNotesIt) {
  for (const bool noted : {false, true}) {
    InstallerFixture f;
    f.parts.MessagesFile = pack::WriteMessagesFile(f.messages);
    if (noted) {
      // The page number is stored low byte first: 0xE3 + 0x04 * 256 = 227 + 1024 = 1251.
      const std::uint8_t note[] = {'C', 'P', 0xE3, 0x04};  // 1251
      // Overwrites four reserved bytes in place, so the file keeps its length and the texts their
      // positions.
      std::copy(std::begin(note), std::end(note), f.parts.MessagesFile.begin() + WEXO_MESSAGES_RESERVED);
    }
    const Bytes file = f.Build();
    wexo_installer* w = nullptr;
    ASSERT_EQ(wexo_open_memory(file.data(), file.size(), &w), WEXO_OK);
    EXPECT_EQ(wexo_messages_code_page(w), 0u) << "before the messages are read";
    ASSERT_EQ(wexo_read_messages(w), WEXO_OK);
    EXPECT_EQ(wexo_messages_code_page(w), noted ? 1251u : 0u);
    wexo_close(w);
  }
}

TEST(SdkReader, ASignatureBehindTheIndexIsNoConcern) {
  const InstallerFixture f = FixtureOf(kShapes[0]);
  Bytes file = f.Build();
  // The index keeps its place and its values while the file grows, so the library must not take
  // the end of the file for the end of the installer.
  file.resize(file.size() + 1024, 0x30);  // where an Authenticode table would stand
  ExpectPartsOf(f, ReadFromMemory(file));
}

TEST(SdkReader, AnotherFileThanTheOneHandedOver) {
  TempDir dir;
  pack::InstallerLayout layout;
  const Bytes file = InstallerFixture().Build(&layout);
  const std::string path = dir.Write("setup.exe", file);
  const struct {
    const char* name;
    std::string path;
    // Added to the messages, setup data and installation data offsets, in that order. Each
    // mismatch row moves just one of them, so each comparison is tested alone.
    int shift[3];
    wexo_error error;
  } cases[] = {
      {"messages offset differs", path, {1, 0, 0}, WEXO_ERROR_HAND_OFF_MISMATCH},
      {"setup data offset differs", path, {0, -1, 0}, WEXO_ERROR_HAND_OFF_MISMATCH},
      {"installation data offset differs", path, {0, 0, 4}, WEXO_ERROR_HAND_OFF_MISMATCH},
      {"no such file", dir.File("gone.exe"), {0, 0, 0}, WEXO_ERROR_OPEN},
      {"a directory", dir.Path().string(), {0, 0, 0}, WEXO_ERROR_OPEN},
  };
  // The loader runs once, over the sound file; each row parses the line afresh because it alters
  // and frees its own hand-off.
  const std::string line = LoaderHandOffLine(path, "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The loader's own line for the file, then changed as another file would have it.
    wexo_hand_off h;
    ASSERT_EQ(wexo_parse_hand_off(line.c_str(), &h), WEXO_OK);
    ASSERT_STREQ(h.installer, path.c_str());
    // The parsed path is heap memory owned by the hand-off, so its replacement comes from strdup
    // and wexo_free_hand_off can release it below.
    std::free(h.installer);
    h.installer = strdup(c.path.c_str());
    h.messages_offset += c.shift[0];
    h.setup_data_offset += c.shift[1];
    h.installation_data_offset += c.shift[2];
    // A leftover value that is not null, never used as a handle, to show that the refusal resets
    // it.
    wexo_installer* w = reinterpret_cast<wexo_installer*>(&h);
    EXPECT_EQ(wexo_open(&h, &w), c.error);
    EXPECT_EQ(w, nullptr);
    wexo_free_hand_off(&h);
  }
}

}  // namespace
}  // namespace wexo::test
