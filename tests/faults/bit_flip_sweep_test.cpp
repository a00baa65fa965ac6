// The bit-flip sweep: every bit of a small installer flipped in turn, and every byte set to 0x00
// and to 0xFF, each damaged file run through the loader. Every run must end in one error box with
// a text its region allows, or in a start of the very program the installer holds, handed the
// command line the file's index gives.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "faults/fault_run.h"
#include "messages/messages_file.h"

namespace wexo {
namespace {

using test::Bytes;

const std::string kStart = "start of the setup program";
const std::string kBuiltIn = kBuiltInDamagedText;
const std::string kPayloadDamaged = std::string(test::text::kFilesDamaged) + ".";
const std::string kReadBeyond = "Read beyond end of file.";
const std::string kNegativeSeek = "I/O error 131.";
const std::string kSourceEnded = "zlib: Internal error. Code -5.";
const std::string kAnyZlibInternal = "zlib: Internal error. Code ";

struct Region {
  std::string name;
  std::size_t begin, end;
  std::set<std::string> allowed;  // kStart: a start of the original program is allowed
};

// The regions of the file in order, and what a damaged byte in each may lead to. The messages and
// setup data blocks are guarded by CRC-32 throughout, which finds every change of up to 32 bits.
std::vector<Region> RegionsOf(const pack::InstallerLayout& layout) {
  const PayloadIndex& x = layout.Index;
  const auto at = [](std::int32_t offset) { return static_cast<std::size_t>(offset); };
  const std::size_t index = at(layout.IndexOffset);
  const std::size_t setupBlock = at(x.SetupDataOffset) + kSetupDataSignature.size();
  const auto field = [index](std::size_t offset) { return index + offset; };
  return {
      {"stub before the marker", 0, kMarkerOffset, {kStart}},
      {"marker", kMarkerOffset, kMarkerOffset + kMarkerSize, {kBuiltIn}},
      {"stub behind the marker", kMarkerOffset + kMarkerSize, at(x.DiskDataOffset), {kStart}},
      {"installation data", at(x.DiskDataOffset), at(x.ExeOffset), {kStart}},
      // Padding bits behind the last deflate block are never looked at.
      {"compressed setup program",
       at(x.ExeOffset),
       at(x.MessagesOffset),
       {kPayloadDamaged, kSourceEnded, kStart}},
      {"messages block", at(x.MessagesOffset), at(x.SetupDataOffset), {kBuiltIn}},
      {"setup data signature", at(x.SetupDataOffset), setupBlock, {kPayloadDamaged}},
      {"setup data block", setupBlock, index, {kPayloadDamaged}},
      {"index signature", index, field(12), {kBuiltIn}},
      // A file longer than TotalSize is accepted; a negative TotalSize always passes.
      {"index TotalSize", field(12), field(16), {kBuiltIn, kStart}},
      {"index ExeOffset",
       field(16),
       field(20),
       {kPayloadDamaged, kReadBeyond, kNegativeSeek, kAnyZlibInternal}},
      // A larger source is fine while the file holds it; a negative one is refused with the index.
      {"index ExeCompressedSize", field(20), field(24), {kBuiltIn, kReadBeyond, kSourceEnded, kStart}},
      {"index ExeSize", field(24), field(28), {kBuiltIn, kPayloadDamaged, kStart}},
      {"index ExeAdler32", field(28), field(32), {kPayloadDamaged}},
      {"index MessagesOffset", field(32), field(36), {kBuiltIn, kNegativeSeek}},
      {"index SetupDataOffset", field(36), field(40), {kPayloadDamaged, kReadBeyond, kNegativeSeek}},
      // Only handed on to the setup program.
      {"index DiskDataOffset", field(40), field(kIndexSize), {kStart}},
  };
}

bool Allowed(const Region& region, const std::string& outcome) {
  if (region.allowed.count(outcome) != 0) return true;
  return region.allowed.count(kAnyZlibInternal) != 0 && outcome.rfind(kAnyZlibInternal, 0) == 0;
}

class BitFlipSweep : public test::FaultRunTest {
 protected:
  // The outcome of one run on file: the error box's text, or kStart once the start is checked.
  std::string RunOn(const Bytes& file, const Bytes& program) {
    const std::string text = RunOnce(file);
    const auto& os = host::Os();
    if (os.launches.empty()) return text;

    const auto& launch = os.launches.front();
    EXPECT_EQ(launch.programBytes, std::string(program.begin(), program.end())) << "a different program ran";
    const PayloadIndex x = test::IndexOf(file);
    // The hand-off quotes an own path that holds a blank or a tab.
    const bool quoted = os.ownPath.find_first_of(" \t") != std::string::npos;
    const std::string ownPath = quoted ? '"' + os.ownPath + '"' : os.ownPath;
    EXPECT_EQ(launch.commandLine,
              "\"" + launch.program + "\" /KT2 " + ownPath + " " + std::to_string(x.MessagesOffset) + " " +
                  std::to_string(x.SetupDataOffset) + " " + std::to_string(x.DiskDataOffset) + " ");
    return kStart;
  }
};

TEST_F(BitFlipSweep, EveryDamagedByteEndsInOneAllowedBoxOrTheOriginalProgram) {
  test::InstallerFixture fixture;
  fixture.parts.SetupProgram = test::PatternBytes(160);
  fixture.parts.InstallationData = test::PatternBytes(16, 3);
  // A stored setup data block beside the deflated messages block, so both kinds are swept.
  fixture.parts.SetupDataBlock = pack::BlockKind::kStored;
  fixture.parts.SetupDataTail = {'t', 'a', 'i', 'l'};
  const std::set<MessageId> used = {MsgIdErrorCaption,  MsgIdTempFileFailed, MsgIdLaunchFailed,
                                    MsgIdPromptCaption, MsgIdFilesDamaged,   MsgIdPromptText};
  for (std::size_t id = 0; id < MessageCount; ++id) {
    if (used.count(static_cast<MessageId>(id)) == 0) fixture.messages[id].clear();
  }
  pack::InstallerLayout layout;
  const Bytes original = fixture.Build(&layout);
  const Bytes& program = fixture.parts.SetupProgram;
  ASSERT_EQ(RunOn(original, program), kStart);

  const std::vector<Region> regions = RegionsOf(layout);
  for (std::size_t i = 0; i < regions.size(); ++i)
    ASSERT_EQ(regions[i].begin, i == 0 ? 0 : regions[i - 1].end) << "the regions cover the file in order";
  ASSERT_EQ(regions.back().end, original.size());
  std::map<std::string, std::map<std::string, int>> counts;  // region -> outcome -> runs
  int runs = 0;
  int unchanged = 0;  // bytes that already held 0x00 or 0xFF: the file is the original
  for (const Region& region : regions) {
    for (std::size_t at = region.begin; at < region.end; ++at) {
      std::vector<std::pair<std::string, std::uint8_t>> changes;
      for (int bit = 0; bit < 8; ++bit)
        changes.emplace_back("bit " + std::to_string(bit),
                             static_cast<std::uint8_t>(original[at] ^ (1u << bit)));
      changes.emplace_back("set to 0x00", std::uint8_t{0x00});
      changes.emplace_back("set to 0xFF", std::uint8_t{0xFF});
      for (const auto& [change, value] : changes) {
        if (value == original[at]) {
          ++unchanged;
          continue;
        }
        Bytes file = original;
        file[at] = value;
        const std::string outcome = RunOn(file, program);
        ++runs;
        ++counts[region.name][outcome];
        EXPECT_TRUE(Allowed(region, outcome))
            << region.name << ", byte " << at << " " << change << ": " << outcome;
      }
    }
  }

  std::cout << "bit-flip sweep over an installer of " << original.size() << " bytes: " << runs << " runs ("
            << unchanged << " byte settings left the file as it was and were not run)\n";
  for (const Region& region : regions) {
    std::cout << "  " << region.name << " (" << region.end - region.begin << " bytes)\n";
    for (const auto& [outcome, n] : counts[region.name]) std::cout << "    " << n << "  " << outcome << "\n";
  }
}

}  // namespace
}  // namespace wexo
