// Writes the seed inputs of every fuzz target with our own writers: sound installers, blocks of
// both kinds, counted records, messages files, command tails and message patterns. Run at fuzz
// time, so no seed is ever committed as an opaque blob.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_inputs.h"
#include "pack/counted_record_writer.h"
#include "pack/folder_writer.h"
#include "pack/installer_identity.h"
#include "pack/installer_writer.h"
#include "pack/messages_file_writer.h"
#include "pack/resource_writer.h"
#include "tests/support/icon_writer.h"
#include "tests/support/pe_image_writer.h"

namespace {

namespace fs = std::filesystem;
namespace pack = wexo::pack;
namespace fuzz = wexo::fuzz;
using pack::Bytes;

// One target's directory of seeds. The constructor creates it below the root with any missing
// parents and accepts one that is already there, so a second run into the same root works. Add
// truncates what it finds, so names must be unique within a target: a name used twice keeps only
// the later bytes.
class SeedDir {
 public:
  SeedDir(const fs::path& root, const std::string& target) : dir_(root / target) {
    fs::create_directories(dir_);
  }
  void Add(const std::string& name, const Bytes& bytes) const {
    std::ofstream out(dir_ / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  fs::path dir_;
};

// Bytes that neither repeat nor compress, from a fixed seed, so every run writes the same seeds.
Bytes Noise(std::size_t size, std::uint32_t seed) {
  Bytes out(size);
  for (auto& b : out) {
    // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every platform. From
    // seed 7 the first step gives 3429651764, which is 0xCC6C5534, and the byte taken is 0x6C.
    seed = seed * 1103515245u + 12345u;
    // The byte comes from bits 16 to 23 because the low bits of such a generator repeat quickly;
    // the lowest one merely alternates.
    b = static_cast<std::uint8_t>(seed >> 16);
  }
  return out;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

pack::MessageTexts SampleMessages() {
  pack::MessageTexts texts;
  // Every id gets a text first, for example "Message 5 of %1", so no entry stays empty; the lines
  // below then replace the ones they name.
  for (std::size_t id = 0; id < texts.size(); ++id) texts[id] = "Message " + std::to_string(id) + " of %1";
  texts[wexo::MsgIdErrorCaption] = "Setup error";
  texts[wexo::MsgIdTempFileFailed] = "The temporary file could not be created";
  texts[wexo::MsgIdLaunchFailed] = "Setup could not be started";
  texts[wexo::MsgIdPromptCaption] = "Setup";
  texts[wexo::MsgIdFilesDamaged] = "The installation files are damaged!";
  texts[wexo::MsgIdPromptText] = "This will install %1. Do you wish to continue?";
  return texts;
}

// Builds a new value on each call, so a caller may change its parts without touching another seed.
pack::InstallerParts SampleInstaller() {
  pack::InstallerParts parts;
  // Only the two letters at the front are set; the other 62 bytes stay zero, so the stub holds no
  // further headers and no code.
  parts.Stub.assign(64, 0);
  parts.Stub[0] = 'M';
  parts.Stub[1] = 'Z';
  parts.SetupProgram = Text("MZ setup program of the sample installation");
  parts.MessagesFile = pack::WriteMessagesFile(SampleMessages());
  // Seven texts, the fourth of them empty. The string count of 7 in WriteCountedRecordSeeds must
  // follow any change here.
  parts.Summary.Texts = {"Sample App", "1.0", "Sample Company", "", "x", "Program Files", "setup"};
  parts.InstallationData = Noise(40, 7);
  return parts;
}

// Each variant starts from a fresh sample and changes only what its name tells.
// WriteSetupLibrarySeeds writes the same set into its own directory.
void WriteRunLoaderSeeds(const SeedDir& seeds) {
  seeds.Add("deflated", pack::WriteInstaller(SampleInstaller()));

  auto stored = SampleInstaller();
  stored.MessagesBlock = pack::BlockKind::kStored;
  stored.SetupDataBlock = pack::BlockKind::kStored;
  stored.SetupDataTail = Text("further setup data");
  seeds.Add("stored-with-tail", pack::WriteInstaller(stored));

  auto quiet = SampleInstaller();
  quiet.Summary.SetSkipPrompt(true);
  quiet.MessagesFile = pack::WriteMessagesFile(SampleMessages(), 8);
  seeds.Add("skip-prompt-gap", pack::WriteInstaller(quiet));

  // Inflates to more than one buffer, so that the extraction writes several times.
  auto large = SampleInstaller();
  large.SetupProgram.assign(70000, 'A');
  // Also covers an installer that has no installation data at all.
  large.InstallationData.clear();
  seeds.Add("large-program", pack::WriteInstaller(large));

  auto empty = SampleInstaller();
  // A program of no bytes still has a checksum to compare: the Adler-32 of nothing is 1, not 0.
  empty.SetupProgram.clear();
  seeds.Add("empty-program", pack::WriteInstaller(empty));
}

// Installers for the library's readers, and hand-off command lines, which the target reads from
// the same inputs.
void WriteSetupLibrarySeeds(const SeedDir& seeds) {
  WriteRunLoaderSeeds(seeds);
  // The first line ends in a blank with no parameters after it. The second has a quoted path with
  // blanks, a negative number and parameters of its own. The third has an empty path, which the
  // target does not let the library accept, as an accepted path must not be empty.
  const char* const kLines[] = {
      "\"C:\\T\\QZV1.tmp\" /KT2 C:\\Setup.exe 1056097 1059144 43520 ",
      "\"x\" /KT2 \"C:\\My Downloads\\setup file.exe\" 10 -20 30 /SP- \"/LOG=a b.txt\"", "x /KT2 \"\" 1 2 3"};
  int i = 0;
  for (const char* line : kLines) seeds.Add("hand-off-" + std::to_string(i++), Text(line));
}

void WriteBlockReaderSeeds(const SeedDir& seeds) {
  // The sizes include none, one byte, and 4096 with its successor. All must fit 16 bits, because
  // the size is also used as a request below.
  const std::size_t sizes[] = {0, 1, 100, 4096, 4097, 10000};
  for (const std::size_t size : sizes) {
    // The large blocks are noise so that they stay large when deflated; the small ones repeat one
    // letter and shrink well.
    const Bytes plain = size >= 4096 ? Noise(size, static_cast<std::uint32_t>(size)) : Bytes(size, 'p');
    const auto whole = static_cast<std::uint16_t>(size);
    // One read of everything; uneven reads; and an empty read, the whole, then one byte past the
    // end. The uneven list reaches offset 3, then 4098, so its fourth read crosses 4096 and asks
    // for one byte too many of a 4097-byte block. It adds up to 9196 and so leaves 804 of 10000
    // bytes unread.
    const std::vector<std::vector<std::uint16_t>> requestLists = {
        {whole}, {1, 1, 1, 4095, 2, 4096, 1000}, {0, whole, 1}};
    int list = 0;
    for (const auto& requests : requestLists) {
      const std::string name = std::to_string(size) + "-" + std::to_string(list++);
      seeds.Add("stored-" + name, fuzz::EncodeBlockReaderInput({fuzz::BlockMode::kStored, requests, plain}));
      seeds.Add("deflated-" + name,
                fuzz::EncodeBlockReaderInput({fuzz::BlockMode::kDeflated, requests, plain}));
      // Here the finished block is itself the payload, so a mutation hits the block's own bytes;
      // in the two seeds above it hits the plain bytes from which a block is then made.
      seeds.Add("raw-stored-" + name,
                fuzz::EncodeBlockReaderInput(
                    {fuzz::BlockMode::kRaw, requests, fuzz::BlockFileFor(fuzz::BlockMode::kStored, plain)}));
      seeds.Add("raw-deflated-" + name,
                fuzz::EncodeBlockReaderInput({fuzz::BlockMode::kRaw, requests,
                                              fuzz::BlockFileFor(fuzz::BlockMode::kDeflated, plain)}));
    }
  }
}

void WriteCountedRecordSeeds(const SeedDir& seeds) {
  const auto parts = SampleInstaller();
  Bytes summary;
  pack::AppendCountedRecord(summary, parts.Summary.Texts, parts.Summary.Fixed);
  // Copies the summary record before appending, so the second record directly follows the first.
  // The table below gives this seed the first record's shape.
  Bytes twoRecords = summary;
  const std::string texts[] = {"", "second"};
  pack::AppendCountedRecord(twoRecords, texts, Text("raw"));
  Bytes rawOnly;
  pack::AppendCountedRecord(rawOnly, {}, Noise(60, 3));

  // The table holds references to the byte vectors, so those must be complete before it is used
  // and must outlive it.
  const struct {
    const char* name;
    std::int16_t stringCount;
    std::uint8_t rawSize;
    const Bytes& plain;
  } kRecords[] = {{"summary", 7, 53, summary},
                  {"two-records", 7, 53, twoRecords},
                  {"raw-only", 0, 60, rawOnly},
                  {"negative-count", -1, 64, rawOnly}};
  // The negative-count entry reuses the record written with 60 raw bytes but asks for 64, so both
  // its count and its size disagree with the data.
  for (const auto& r : kRecords) {
    const std::string name = r.name;
    seeds.Add("stored-" + name,
              fuzz::EncodeCountedRecordInput({fuzz::BlockMode::kStored, r.stringCount, r.rawSize, r.plain}));
    seeds.Add("deflated-" + name, fuzz::EncodeCountedRecordInput(
                                      {fuzz::BlockMode::kDeflated, r.stringCount, r.rawSize, r.plain}));
    seeds.Add("raw-" + name,
              fuzz::EncodeCountedRecordInput({fuzz::BlockMode::kRaw, r.stringCount, r.rawSize,
                                              fuzz::BlockFileFor(fuzz::BlockMode::kStored, r.plain)}));
  }
}

void WriteMessagesFileSeeds(const SeedDir& seeds) {
  const Bytes plain = pack::WriteMessagesFile(SampleMessages());
  const Bytes gap = pack::WriteMessagesFile(SampleMessages(), 12);
  // Four seeds cover both layouts in both block kinds: the plain file goes in stored and
  // raw-deflated, the one with a gap in deflated-gap and raw-stored.
  seeds.Add("stored", fuzz::EncodeMessagesFileInput(fuzz::BlockMode::kStored, plain));
  seeds.Add("deflated-gap", fuzz::EncodeMessagesFileInput(fuzz::BlockMode::kDeflated, gap));
  seeds.Add("raw-deflated",
            fuzz::EncodeMessagesFileInput(fuzz::BlockMode::kRaw,
                                          fuzz::BlockFileFor(fuzz::BlockMode::kDeflated, plain)));
  seeds.Add("raw-stored", fuzz::EncodeMessagesFileInput(fuzz::BlockMode::kRaw,
                                                        fuzz::BlockFileFor(fuzz::BlockMode::kStored, gap)));
}

void WriteCommandLineSeeds(const SeedDir& seeds) {
  // Besides the exact switch there are other spellings of its letters, near misses such as "/SP-x"
  // and "/ SP-", doubled and unclosed quotation marks, and bytes above ASCII.
  const char* const kTails[] = {"",
                                "/SP-",
                                " \t /sp- \"with blanks\" last",
                                "a\"\"b \"\" \"x\"\"y\"",
                                "\r\n/Sp- \"never closed and more",
                                "-SP- /SP /SP-x / SP-",
                                "\"C:\\Program Files\\x\" /LOG=\"a b.txt\" \x85\xe9"};
  int i = 0;
  for (const char* tail : kTails) seeds.Add("tail-" + std::to_string(i++), Text(tail));
  // A first argument of 300 characters with another behind it, so a reader that cuts the long one
  // must still find where it ends.
  seeds.Add("long", Text(std::string(300, 'x') + " y"));
}

void WriteMessageFormatSeeds(const SeedDir& seeds) {
  // Each entry is the room, the arguments, whether a pattern is present, and the pattern. With
  // room 3, "ab%1" and "abc" make "ababc" cut to "aba", inside the argument, while "abc%1" fills
  // the room before its marker. The characters ':' to '=' follow '9' in ASCII; counted on from '1'
  // they stand for the tenth to thirteenth argument, one more than the twelve given. The last
  // entry would need 510 characters in a room of 255.
  const std::vector<fuzz::MessageFormatInput> kInputs = {
      {255, {"Sample App"}, true, "This will install %1. Do you wish to continue?"},
      {3, {"abc"}, true, "ab%1"},
      {3, {"abc"}, true, "abc%1"},
      {255, {}, true, "100% sure%"},
      {255, {"x"}, true, "a%%b %%1 %0 %2 %1%1"},
      {0, {"x"}, true, "%1"},
      {255, {"x"}, false, ""},
      {300,
       {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"},
       true,
       "%1%2%3%4%5%6%7%8%9%:%;%<%="},
      {255, {std::string(255, 'w')}, true, "%1%1"},
  };
  int i = 0;
  for (const auto& input : kInputs)
    seeds.Add("pattern-" + std::to_string(i++), fuzz::EncodeMessageFormatInput(input));
}

}  // namespace

// Stubs as pack meets them: bare, with resources, with an identity put in; and .ico files.
void WriteStubResourcesSeeds(const SeedDir& seeds) {
  pack::InstallerIdentity identity;
  identity.Icon = pack::ReadIconFile(wexo::test::WriteTestIcon({{16, false}, {32, true}}));
  // Version needs a value before the next two lines can write through it.
  identity.Version = pack::VersionInfo{};
  identity.Version->FileVersion = {1, 2, 3, 4};
  identity.Version->Strings = {{"ProductName", "Zoo"}, {"CompanyName", "Fabrikam"}};
  const std::vector<pack::Resource> manifest = {
      {pack::ResourceName::Number(24), pack::ResourceName::Number(1), 0x409, 0, Text("<assembly/>")}};
  for (const bool relocations : {false, true}) {
    const Bytes bare = wexo::test::WriteMinimalPe32Image(relocations);
    const std::string suffix = relocations ? "-relocations" : "";
    seeds.Add("bare" + suffix, bare);
    // The manifest goes in first, so the identity is applied to an image that already has a
    // resource to keep or merge with.
    seeds.Add("identity" + suffix, pack::ApplyIdentity(pack::ReplaceResources(bare, manifest), identity));
  }
  seeds.Add("x64-identity", pack::ApplyIdentity(wexo::test::WriteMinimalPe32Image(true, 0x8664), identity));
  seeds.Add("icon", wexo::test::WriteTestIcon({{16, false}, {48, true}}));
}

// Packed folders as our writer packs them: a manifest's length, the manifest, the pieces.
void WriteManifestSeeds(const SeedDir& seeds, const fs::path& scratch) {
  const fs::path folder = scratch / "manifest-seed-folder";
  // Leftovers of an interrupted run would otherwise be scanned and packed into the seeds.
  fs::remove_all(folder);
  // Makes "bin" for the files below, as opening a stream creates no directory, and leaves
  // "bin/empty" without files so that the scan meets an empty folder.
  fs::create_directories(folder / "bin" / "empty");
  const auto put = [&](const fs::path& path, const Bytes& bytes) {
    std::ofstream out(folder / path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  put("readme.txt", Text("hello hello hello hello hello hello hello\n"));
  put("bin/tool.exe", Noise(3000, 7));
  put("bin/zero", {});
  put("Программа.txt", Bytes(5000, 'a'));
  // An x64 image, so that the levels that filter code write their filtered codecs too.
  put("bin/code.dll", wexo::test::WriteMinimalPe32Image(false, 0x8664));
  // Every level's codecs: LZMA2 (the default and max), zstd, and deflate's pieces of version 2.
  const std::pair<const char*, pack::Compression> kLevels[] = {
      {"folder", pack::Compression::kDefault},
      {"folder-max", pack::Compression::kMax},
      {"folder-zstd", pack::Compression::kZstd},
      {"folder-deflate", pack::Compression::kDeflate}};
  for (const auto& [name, compression] : kLevels) {
    std::vector<pack::FolderEntry> entries = pack::ScanFolder(folder);
    pack::BytesSink data;
    // The data is packed before the manifest is encoded, because the manifest needs the summary
    // returned here, although the manifest comes first in the seed.
    const pack::FolderDataSummary summary = pack::WriteFolderData(entries, compression, data, 0x7FFFFFFF, 1);
    pack::ProductFacts product;
    product.Name = "Seed";
    product.FolderName = "Seed";
    product.AppId = pack::DefaultAppId("", "Seed");
    product.StartMenu = "bin\\tool.exe";
    const Bytes manifest = pack::EncodeManifest(entries, product, summary);
    Bytes seed;
    // The length goes in as four bytes, lowest first: a manifest of 300 bytes, 0x12C, gives 2C 01
    // 00 00.
    for (int i = 0; i < 4; ++i) seed.push_back(static_cast<std::uint8_t>(manifest.size() >> (8 * i)));
    seed.insert(seed.end(), manifest.begin(), manifest.end());
    seed.insert(seed.end(), data.Written().begin(), data.Written().end());
    seeds.Add(name, seed);
  }
  fs::remove_all(folder);
}

// Takes exactly one argument, the root, and returns 2 with a usage line otherwise. Each target
// gets a subdirectory under its own name; the manifest seeds also use the root itself for a
// temporary folder.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <seed directory>\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  WriteRunLoaderSeeds(SeedDir(root, "run_loader_fuzzer"));
  WriteBlockReaderSeeds(SeedDir(root, "block_reader_fuzzer"));
  WriteCountedRecordSeeds(SeedDir(root, "counted_record_fuzzer"));
  WriteMessagesFileSeeds(SeedDir(root, "messages_file_fuzzer"));
  WriteStubResourcesSeeds(SeedDir(root, "stub_resources_fuzzer"));
  WriteCommandLineSeeds(SeedDir(root, "command_line_fuzzer"));
  WriteMessageFormatSeeds(SeedDir(root, "message_format_fuzzer"));
  WriteSetupLibrarySeeds(SeedDir(root, "setup_library_fuzzer"));
  WriteManifestSeeds(SeedDir(root, "manifest_fuzzer"), root);
  return 0;
}
