// Damage to an installer as the library meets it: every byte of a small installer flipped bit by
// bit and set to 0x00 and 0xFF, over the same regions as the loader's bit-flip sweep. A damaged
// byte in a part the library checks gives that part's error; a byte it never reads changes
// nothing it hands out; and it never hands out a wrong byte of a checked part.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sdk/sdk_fixture.h"

namespace wexo::test {
namespace {

// Outcomes besides the error codes.
const std::string kIntact = "every part as written";
// Read from memory, without the digest record the loader hands on and without a folder's manifest,
// nothing guards the installation data: a changed byte or offset there reaches the setup program.
// verified_test.cpp opens the same damage with the record, which refuses it.
const std::string kUnguarded = "installation data as the file holds it";

std::string Name(wexo_error e) {
  switch (e) {
    case WEXO_ERROR_MARKER:
      return "marker error";
    case WEXO_ERROR_INDEX:
      return "index error";
    case WEXO_ERROR_MESSAGES:
      return "messages error";
    case WEXO_ERROR_SETUP_DATA:
      return "setup data error";
    default:
      return std::string("other error: ") + wexo_error_text(e);
  }
}

struct Region {
  std::string name;
  std::size_t begin, end;
  std::set<std::string> allowed;
};

std::vector<Region> RegionsOf(const pack::InstallerLayout& layout) {
  const PayloadIndex& x = layout.Index;
  const auto at = [](std::int32_t offset) { return static_cast<std::size_t>(offset); };
  const std::size_t index = at(layout.IndexOffset);
  const std::size_t setupBlock = at(x.SetupDataOffset) + WEXO_SIGNATURE_SIZE;
  const auto field = [index](std::size_t offset) { return index + offset; };
  const std::string marker = "marker error", indexError = "index error";
  return {
      {"stub before the marker", 0, WEXO_MARKER_OFFSET, {kIntact}},
      {"marker", WEXO_MARKER_OFFSET, WEXO_MARKER_OFFSET + WEXO_MARKER_SIZE, {marker}},
      {"stub behind the marker", WEXO_MARKER_OFFSET + WEXO_MARKER_SIZE, at(x.DiskDataOffset), {kIntact}},
      {"installation data", at(x.DiskDataOffset), at(x.ExeOffset), {kUnguarded}},
      // The loader checks the setup program before it starts it; the library does not read it.
      {"compressed setup program", at(x.ExeOffset), at(x.MessagesOffset), {kIntact}},
      {"messages block", at(x.MessagesOffset), at(x.SetupDataOffset), {"messages error"}},
      {"setup data signature", at(x.SetupDataOffset), setupBlock, {"setup data error"}},
      {"setup data block", setupBlock, index, {"setup data error"}},
      {"index signature", index, field(WEXO_INDEX_TOTAL_SIZE), {indexError}},
      {"index TotalSize", field(WEXO_INDEX_TOTAL_SIZE), field(WEXO_INDEX_EXE_OFFSET), {indexError}},
      {"index ExeOffset", field(WEXO_INDEX_EXE_OFFSET), field(WEXO_INDEX_EXE_COMPRESSED_SIZE), {indexError}},
      {"index ExeCompressedSize",
       field(WEXO_INDEX_EXE_COMPRESSED_SIZE),
       field(WEXO_INDEX_EXE_SIZE),
       {indexError}},
      // Only the loader uses these two, to check the setup program it extracts.
      {"index ExeSize", field(WEXO_INDEX_EXE_SIZE), field(WEXO_INDEX_EXE_ADLER32), {kIntact}},
      {"index ExeAdler32", field(WEXO_INDEX_EXE_ADLER32), field(WEXO_INDEX_MESSAGES_OFFSET), {kIntact}},
      {"index MessagesOffset",
       field(WEXO_INDEX_MESSAGES_OFFSET),
       field(WEXO_INDEX_SETUP_DATA_OFFSET),
       {indexError}},
      {"index SetupDataOffset",
       field(WEXO_INDEX_SETUP_DATA_OFFSET),
       field(WEXO_INDEX_DISK_DATA_OFFSET),
       {indexError}},
      // Any offset inside the stub still describes a layout; what it points at is unguarded.
      {"index DiskDataOffset",
       field(WEXO_INDEX_DISK_DATA_OFFSET),
       field(WEXO_INDEX_SIZE),
       {indexError, kUnguarded}},
  };
}

// What the library made of a damaged file, compared with what the writers put in.
std::string OutcomeOf(const Bytes& damaged, const ReadBack& intact) {
  const ReadBack r = ReadFromMemory(damaged);
  // Every error says what was wrong where, whether the open or a later read met it.
  if (r.error != WEXO_OK && r.detail.empty()) return Name(r.error) + " without a detail";
  if (r.error != WEXO_OK) return Name(r.error);
  if (r.messages != intact.messages) return "wrong messages";
  if (r.summaryTexts != intact.summaryTexts || r.summaryFixed != intact.summaryFixed) return "wrong summary";
  if (r.tail != intact.tail) return "wrong setup data tail";
  if (r.installationData == intact.installationData) return kIntact;
  // Whatever the library hands out must at least be the file's own bytes where the index says.
  const PayloadIndex x = IndexOf(damaged);
  const Bytes stored(damaged.begin() + x.DiskDataOffset, damaged.begin() + x.ExeOffset);
  return r.installationData == stored ? kUnguarded : "installation data not from the file";
}

InstallerFixture SmallInstaller(pack::BlockKind messages, pack::BlockKind setupData) {
  InstallerFixture f;
  f.parts.SetupProgram = PatternBytes(160);
  f.parts.InstallationData = PatternBytes(16, 3);
  f.parts.MessagesBlock = messages;
  f.parts.SetupDataBlock = setupData;
  f.parts.SetupDataTail = {'t', 'a', 'i', 'l'};
  for (std::size_t id = 0; id < f.messages.size(); ++id) {
    if (id != MsgIdPromptCaption && id != MsgIdPromptText) f.messages[id].clear();
  }
  return f;
}

TEST(SdkDamage, EveryDamagedByteGivesItsPartsErrorOrChangesNothingChecked) {
  const struct {
    const char* name;
    pack::BlockKind messages, setupData;
  } kinds[] = {
      {"deflated messages, stored setup data", pack::BlockKind::kDeflated, pack::BlockKind::kStored},
      {"stored messages, deflated setup data", pack::BlockKind::kStored, pack::BlockKind::kDeflated}};
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    pack::InstallerLayout layout;
    const Bytes original = SmallInstaller(kind.messages, kind.setupData).Build(&layout);
    const ReadBack intact = ReadFromMemory(original);
    ASSERT_EQ(intact.error, WEXO_OK);
    const std::vector<Region> regions = RegionsOf(layout);
    ASSERT_EQ(regions.back().end, original.size());

    std::map<std::string, std::map<std::string, int>> seen;  // region -> outcome -> runs
    for (const Region& region : regions) {
      for (std::size_t at = region.begin; at < region.end; ++at) {
        std::vector<std::uint8_t> values;
        for (int bit = 0; bit < 8; ++bit)
          values.push_back(static_cast<std::uint8_t>(original[at] ^ (1 << bit)));
        for (const std::uint8_t v : {std::uint8_t{0x00}, std::uint8_t{0xFF}}) {
          if (v != original[at]) values.push_back(v);
        }
        for (const std::uint8_t v : values) {
          Bytes damaged = original;
          damaged[at] = v;
          const std::string outcome = OutcomeOf(damaged, intact);
          ++seen[region.name][outcome];
          if (region.allowed.count(outcome) == 0) {
            ADD_FAILURE() << region.name << ", byte " << at << " set to " << int{v} << ": " << outcome;
          }
        }
      }
    }
    // Each region's outcomes, for the record.
    for (const Region& region : regions) {
      std::string line = region.name + ":";
      for (const auto& [outcome, runs] : seen[region.name])
        line += " " + std::to_string(runs) + " " + outcome + ";";
      std::cout << "  " << line << "\n";
    }
  }
}

TEST(SdkDamage, EveryCutOfTheFileIsAnErrorNeverAShortRead) {
  const Bytes original = SmallInstaller(pack::BlockKind::kDeflated, pack::BlockKind::kDeflated).Build();
  for (std::size_t size = 0; size < original.size(); ++size) {
    const Bytes cut(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(size));
    const wexo_error e = ReadFromMemory(cut).error;
    EXPECT_TRUE(e == WEXO_ERROR_MARKER || e == WEXO_ERROR_INDEX) << size << ": " << wexo_error_text(e);
  }
}

// Records that the writers would never make, built here by hand: what the library must refuse
// though every CRC matches.
TEST(SdkDamage, WellSealedButMalformedContentsAreRefused) {
  const auto withMessages = [](const Bytes& messagesFile) {
    InstallerFixture f = SmallInstaller(pack::BlockKind::kStored, pack::BlockKind::kStored);
    f.parts.MessagesFile = messagesFile;
    return f.Build();
  };
  const Bytes good =
      pack::WriteMessagesFile(SmallInstaller(pack::BlockKind::kStored, pack::BlockKind::kStored).messages);
  const auto edited = [&good](std::size_t at, std::uint32_t value) {
    Bytes m = good;
    StoreU32LE(m.data() + at, value);
    return m;
  };
  const auto u32 = [&good](std::size_t at) { return LoadU32LE(good.data() + at); };
  Bytes noNul = good;
  std::fill(noNul.end() - 4, noNul.end(), 'x');  // the last text's entry, NUL and fill
  Bytes longer = good;
  longer.push_back(0);
  const std::uint32_t total = u32(WEXO_MESSAGES_TOTAL_SIZE);
  Bytes bigger = edited(WEXO_MESSAGES_TOTAL_SIZE, total + 4);
  StoreU32LE(bigger.data() + WEXO_MESSAGES_TOTAL_SIZE_NOT, ~(total + 4));
  bigger.insert(bigger.end(), 4, 0);
  const struct {
    const char* name;
    Bytes messages;
  } cases[] = {
      {"count 148 + 65536", edited(WEXO_MESSAGES_COUNT, WEXO_MESSAGE_COUNT + 65536)},
      {"size complement off by one bit",
       edited(WEXO_MESSAGES_TOTAL_SIZE_NOT, u32(WEXO_MESSAGES_TOTAL_SIZE_NOT) ^ 1)},
      {"text gap past the file", edited(WEXO_MESSAGES_TEXT_GAP, 0xFFFFFFF0u)},
      {"a text without its NUL", noNul},
      {"bytes behind the last text", bigger},
      {"a block longer than the messages file", longer},
      {"too short for the entry sizes", Bytes(good.begin(), good.begin() + 300)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadFromMemory(withMessages(c.messages)).error, WEXO_ERROR_MESSAGES);
  }

  // A summary record whose sizes do not fit, in a block whose CRCs all match.
  const auto withSetupData = [](const Bytes& plain) {
    InstallerFixture f = SmallInstaller(pack::BlockKind::kStored, pack::BlockKind::kStored);
    Bytes file = f.Build();
    ReplaceSetupDataBlock(file, pack::WriteChunkedBlock(plain, pack::BlockKind::kStored));
    return file;
  };
  Bytes record;
  pack::AppendU32(record, 4 + 2);
  pack::AppendU32(record, 3);  // a text of 3 bytes in a record of 6
  record.insert(record.end(), {'a', 'b'});
  Bytes tooMuchFixed;
  pack::AppendU32(tooMuchFixed, 7 * 4 + WEXO_SUMMARY_FIXED_SIZE + 1);
  tooMuchFixed.insert(tooMuchFixed.end(), 7 * 4 + WEXO_SUMMARY_FIXED_SIZE + 1, 0);
  Bytes pastBlock;
  pack::AppendU32(pastBlock, 1000);
  pastBlock.insert(pastBlock.end(), 100, 0);
  const struct {
    const char* name;
    Bytes plain;
  } records[] = {{"a text past its record", record},
                 {"more fixed bytes than the summary holds", tooMuchFixed},
                 {"a record past the block", pastBlock},
                 {"no room for the byte count", Bytes{1, 0}}};
  for (const auto& c : records) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ReadFromMemory(withSetupData(c.plain)).error, WEXO_ERROR_SETUP_DATA);
  }
  // The same block with fewer fixed bytes than 53 is sound: the rest reads as zero.
  Bytes shortFixed;
  pack::AppendU32(shortFixed, 7 * 4 + 2);
  shortFixed.insert(shortFixed.end(), 7 * 4, 0);
  shortFixed.insert(shortFixed.end(), {9, 8});
  const ReadBack r = ReadFromMemory(withSetupData(shortFixed));
  ASSERT_EQ(r.error, WEXO_OK) << r.detail;
  EXPECT_EQ(r.summaryFixed, (std::vector<std::uint8_t>{9, 8}));
  EXPECT_FALSE(r.skipPrompt);
}

}  // namespace
}  // namespace wexo::test
