// Test helper: valid installers written by our own writers, with a knob for every part, helpers
// that damage named fields by re-encoding them, and a harness that runs the loader on such a file
// against the host double.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "loader/payload_format.h"
#include "loader/run_loader.h"
#include "messages/message_table.h"
#include "pack/block_writer.h"
#include "pack/bytes.h"
#include "pack/digest_record_writer.h"
#include "pack/installer_writer.h"
#include "pack/messages_file_writer.h"
#include "pack/resource_writer.h"
#include "platform/host/fault_injection.h"
#include "platform/host/os_double.h"
#include "platform/os.h"
#include "storage/little_endian.h"
#include "support/pe_image_writer.h"
#include "support/temp_dir.h"

namespace wexo::test {

using pack::Bytes;

/// The texts of the default messages file that the loader shows, and the default setup title.
namespace text {
inline constexpr const char* kErrorCaption = "Test Setup Error";
inline constexpr const char* kTempFileFailed = "Unable to create a temporary file";
inline constexpr const char* kLaunchFailed = "Unable to start the setup program";
inline constexpr const char* kPromptCaption = "Test Setup";
inline constexpr const char* kFilesDamaged = "The test setup files are damaged";
inline constexpr const char* kPromptText = "This will install %1. Do you wish to continue?";
inline constexpr const char* kTitle = "Wexo Test Application";
}  // namespace text

/// A tiny MZ image made at test time: "MZ", the marker bytes zero, a new-header offset at 0x3C.
inline Bytes TinyStub() {
  Bytes stub(0x80, 0);
  stub[0] = 'M';
  stub[1] = 'Z';
  StoreU32LE(stub.data() + 0x3C, 0x40);
  pack::AppendText(stub, "tiny stub image");
  return stub;
}

/// A PE stub that reserves the digest record resource, as the real stubs do.
inline Bytes DigestStub() {
  pack::Resource record;
  record.Type = pack::ResourceName::Number(WEXO_DIGEST_RESOURCE_TYPE);
  record.Name = pack::ResourceName::Named(u"" WEXO_DIGEST_RESOURCE_NAME);
  record.Data.assign(kDigestRecordSize, 0);
  return pack::ReplaceResources(WriteMinimalPe32Image(), {record});
}

/// The digest record resource of an installer as a running stub finds it in its image.
inline std::string DigestRecordOf(const Bytes& installer) {
  const auto place = pack::FindDigestRecordPlace(installer);
  if (!place) return {};
  return std::string(installer.begin() + place->RecordOffset,
                     installer.begin() + place->RecordOffset + place->RecordSize);
}

/// Deterministic bytes that compress, but not to nothing (a fixed-seed generator over a small
/// alphabet).
inline Bytes PatternBytes(std::size_t size, std::uint32_t seed = 1) {
  Bytes bytes(size);
  for (auto& b : bytes) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>('A' + (seed >> 16) % 16);
  }
  return bytes;
}

/// 148 texts, with the six the loader uses set to the texts above.
inline pack::MessageTexts LoaderMessages() {
  pack::MessageTexts texts;
  for (std::size_t id = 0; id < texts.size(); ++id) texts[id] = "Message " + std::to_string(id);
  texts[MsgIdErrorCaption] = text::kErrorCaption;
  texts[MsgIdTempFileFailed] = text::kTempFileFailed;
  texts[MsgIdLaunchFailed] = text::kLaunchFailed;
  texts[MsgIdPromptCaption] = text::kPromptCaption;
  texts[MsgIdFilesDamaged] = text::kFilesDamaged;
  texts[MsgIdPromptText] = text::kPromptText;
  return texts;
}

/// The parts of a valid installer with sensible defaults. Change any of them, then Build().
struct InstallerFixture {
  pack::InstallerParts parts;
  pack::MessageTexts messages = LoaderMessages();  // written when parts.MessagesFile is empty

  InstallerFixture() {
    parts.Stub = TinyStub();
    // Larger than one 32000-byte inflate buffer, so the extraction takes more than one round.
    parts.SetupProgram = PatternBytes(70000);
    parts.InstallationData = PatternBytes(300, 7);
    parts.Summary.Texts[0] = text::kTitle;
    for (std::size_t i = 1; i < parts.Summary.Texts.size(); ++i)
      parts.Summary.Texts[i] = "Text " + std::to_string(i);
  }

  /// The installer file; layout, when given, receives where everything went.
  Bytes Build(pack::InstallerLayout* layout = nullptr) const {
    pack::InstallerParts p = parts;
    if (p.MessagesFile.empty()) p.MessagesFile = pack::WriteMessagesFile(messages);
    return pack::WriteInstaller(p, layout);
  }
};

// Damage by re-encoding: decode a record where the file holds it, change a field, encode it back.

inline PayloadMarker MarkerOf(const Bytes& file) {
  return DecodeMarker(std::span(file).subspan(kMarkerOffset).first<kMarkerSize>());
}

template <typename Edit>
void EditMarker(Bytes& file, Edit edit) {
  PayloadMarker marker = MarkerOf(file);
  edit(marker);
  const auto encoded = EncodeMarker(marker);
  std::copy(encoded.begin(), encoded.end(), file.begin() + kMarkerOffset);
}

/// Points the marker at offset, with a matching complement.
inline void SetIndexOffset(Bytes& file, std::int32_t offset) {
  EditMarker(file, [offset](PayloadMarker& m) {
    m.IndexOffset = offset;
    m.IndexOffsetNot = ~offset;
  });
}

/// The index where the marker points; it must lie inside the file.
inline PayloadIndex IndexOf(const Bytes& file) {
  return DecodeIndex(
      std::span(file).subspan(static_cast<std::uint32_t>(MarkerOf(file).IndexOffset)).first<kIndexSize>());
}

template <typename Edit>
void EditIndex(Bytes& file, Edit edit) {
  PayloadIndex index = IndexOf(file);
  edit(index);
  const auto encoded = EncodeIndex(index);
  std::copy(encoded.begin(), encoded.end(), file.begin() + MarkerOf(file).IndexOffset);
}

/// Puts block in place of the setup data block (behind its signature) of a file whose setup data
/// comes last; the index follows it, with TotalSize and the marker set to match.
inline void ReplaceSetupDataBlock(Bytes& file, const Bytes& block) {
  const PayloadIndex index = IndexOf(file);
  file.resize(static_cast<std::size_t>(index.SetupDataOffset) + kSetupDataSignature.size());
  pack::AppendBytes(file, block);
  const auto at = static_cast<std::int32_t>(file.size());
  pack::AppendBytes(file, EncodeIndex(index));
  SetIndexOffset(file, at);
  EditIndex(file, [&file](PayloadIndex& x) { x.TotalSize = static_cast<std::int32_t>(file.size()); });
}

/// What a run showed and did, for ExpectOutcome.
struct Outcome {
  bool prompt = false;                                // the start prompt was shown first
  std::optional<std::string> error = std::nullopt;    // the error box's text as shown; none: no error box
  std::optional<std::string> caption = std::nullopt;  // the error box's caption; none: the platform's default
  bool tempFile = false;  // a temporary file was made (and, as after every run, removed)
  bool launch = false;    // the start of the setup program was asked for
  // The exit status; none: 1603 after an error, the program's own code after a start, else 1602.
  std::optional<int> exitCode = std::nullopt;
};

/// Runs the loader on installer files against the host double. Every run starts as a fresh
/// program would (empty message table, nothing recorded) and must end with no byte file open and
/// no temporary file left; ExpectOutcome checks its exit status.
class LoaderTest : public ::testing::Test {
 protected:
  ~LoaderTest() override {
    FreeMessageTable();
    host::Os().Reset();
    host::ResetFaults();
  }

  /// Writes installer under name, makes it the program's own file, and returns the double so that
  /// the test can script the run.
  host::OsDouble& Prepare(const Bytes& installer, const std::string& name = "setup.exe") {
    FreeMessageTable();
    host::ResetFaults();
    auto& os = host::Os();
    os.Reset();
    exitCode_.reset();
    std::filesystem::create_directories(std::filesystem::path(dir_.File(name)).parent_path());
    os.ownPath = dir_.Write(name, installer);
    os.tempDir = tempDir_.Path();
    return os;
  }

  /// Runs the loader once and checks what every run must leave behind.
  void Run() {
    exitCode_ = RunLoader();
    const auto& os = host::Os();
    EXPECT_EQ(host::OpenByteFiles(), 0) << "a byte file was left open";
    for (const auto& name : os.tempFiles) EXPECT_FALSE(std::filesystem::exists(name)) << name << " was left";
    EXPECT_EQ(os.removedTempFiles, os.tempFiles);
    EXPECT_TRUE(tempDir_.Entries().empty()) << "the temporary directory is not empty";
    EXPECT_FALSE(os.privateDirectoryHeld) << "the private directory was not let go";
  }

  void ExpectOutcome(const Outcome& expected) const {
    const auto& os = host::Os();
    std::vector<std::uint32_t> beeps;
    std::size_t box = 0;
    if (expected.prompt) {
      beeps.push_back(kMbIconQuestion);
      ASSERT_GT(os.boxes.size(), box) << "no start prompt";
      EXPECT_EQ(os.boxes[box].style, kMbYesNo | kMbIconQuestion);
      EXPECT_EQ(os.boxes[box].caption, std::optional<std::string>(text::kPromptCaption));
      ++box;
    }
    if (expected.error) {
      beeps.push_back(kMbIconHand);
      ASSERT_GT(os.boxes.size(), box) << "no error box";
      EXPECT_EQ(os.boxes[box].text, *expected.error);
      EXPECT_EQ(os.boxes[box].caption, expected.caption);
      EXPECT_EQ(os.boxes[box].style, kMbOk | kMbIconHand);
      ++box;
    }
    EXPECT_EQ(os.boxes.size(), box) << "boxes: " << os.boxes.size() << ", the first: \""
                                    << (os.boxes.empty() ? "" : os.boxes.front().text) << "\"";
    EXPECT_EQ(os.beeps, beeps);
    EXPECT_EQ(os.tempFiles.size(), expected.tempFile ? 1u : 0u);
    EXPECT_EQ(os.launches.size(), expected.launch ? 1u : 0u);
    const int exitCode = expected.exitCode.value_or(expected.error    ? kExitFailed
                                                    : expected.launch ? static_cast<int>(os.exitCode)
                                                                      : kExitCancelled);
    if (exitCode_) {
      EXPECT_EQ(*exitCode_, exitCode);
    }
  }

  const TempDir& Dir() const { return dir_; }

 private:
  TempDir dir_;
  TempDir tempDir_;
  std::optional<int> exitCode_;  // of the last Run(); none when the test only called a part
};

}  // namespace wexo::test
