// Fuzzes the whole run in-process: the input is the installer file, the host double answers Yes.
// Every run ends in exactly one error box or one start, never both and never neither; a start only
// ever runs the program the payload holds, with the hand-off command line the index gives; and no
// temporary file, open file or heap block outlives the run.
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/block_reference.h"
#include "loader/payload_format.h"
#include "loader/run_loader.h"
#include "messages/message_table.h"
#include "platform/host/fault_injection.h"
#include "platform/host/os_double.h"
#include "platform/os.h"

namespace {

using namespace wexo;

// The program an intact stream at ExeOffset holds, inflated independently in one go within the
// bounds the index gives; none when that stream does not end soundly inside them.
std::optional<std::string> ProgramOf(std::span<const std::uint8_t> file, const PayloadIndex& index) {
  if (index.ExeOffset < 0 || index.ExeCompressedSize < 0 || index.ExeSize < 0) return std::nullopt;
  const auto offset = static_cast<std::size_t>(index.ExeOffset);
  if (offset > file.size()) return std::nullopt;
  const auto source =
      file.subspan(offset).first(std::min(file.size() - offset, std::size_t(index.ExeCompressedSize)));
  const fuzz::Inflated inflated = fuzz::InflateIndependently(source, std::size_t(index.ExeSize));
  if (!inflated.ended || inflated.bytes.size() > std::size_t(index.ExeSize)) return std::nullopt;
  return std::string(inflated.bytes.begin(), inflated.bytes.end());
}

void CheckStart(std::span<const std::uint8_t> file, const host::OsDouble& os) {
  // A start means the marker and the index passed their tests, so both lie inside the file.
  WEXO_REQUIRE(file.size() >= kMarkerOffset + kMarkerSize);
  const PayloadMarker marker = DecodeMarker(file.subspan(kMarkerOffset).first<kMarkerSize>());
  WEXO_REQUIRE(marker.IndexOffset >= 0 && std::size_t(marker.IndexOffset) + kIndexSize <= file.size());
  const PayloadIndex index = DecodeIndex(file.subspan(std::size_t(marker.IndexOffset)).first<kIndexSize>());

  const host::LaunchRecord& launch = os.launches.front();
  WEXO_REQUIRE(os.tempFiles.size() == 1 && launch.program == os.tempFiles.front());
  WEXO_REQUIRE(launch.programExisted);
  const auto program = ProgramOf(file, index);
  WEXO_REQUIRE(program.has_value() && launch.programBytes == *program);
  WEXO_REQUIRE(adler32(1, reinterpret_cast<const Bytef*>(program->data()),
                       static_cast<uInt>(program->size())) == static_cast<std::uint32_t>(index.ExeAdler32));

  // The hand-off quotes an own path that holds a blank or a tab.
  const bool quoted = os.ownPath.find_first_of(" \t") != std::string::npos;
  const std::string ownPath = quoted ? '"' + os.ownPath + '"' : os.ownPath;
  const std::string params = "/KT2 " + ownPath + " " + std::to_string(index.MessagesOffset) + " " +
                             std::to_string(index.SetupDataOffset) + " " +
                             std::to_string(index.DiskDataOffset) + " ";
  WEXO_REQUIRE(launch.commandLine == "\"" + launch.program + "\" " + params);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  const auto& scratch = fuzz::ScratchDir::Get();
  static const std::string tempDir = [&] {
    const std::string dir = scratch.Path() + "/temp";
    std::filesystem::create_directory(dir);
    return dir;
  }();

  FreeMessageTable();
  auto& os = host::Os();
  os.Reset();
  os.ownPath = scratch.Write("setup.exe", file);
  os.tempDir = tempDir;
  const auto liveBefore = host::LiveAllocations();
  const auto openBefore = host::OpenByteFiles();

  os.exitCode = 3010;
  const int exitCode = RunLoader();

  std::size_t errorBoxes = 0;
  for (std::size_t i = 0; i < os.boxes.size(); ++i) {
    const auto& box = os.boxes[i];
    if (box.style == (kMbYesNo | kMbIconQuestion)) {
      WEXO_REQUIRE(i == 0);  // the start prompt comes first, if at all
    } else {
      WEXO_REQUIRE(box.style == (kMbOk | kMbIconHand));
      WEXO_REQUIRE(box.text.size() <= ShortText::kMaxLength + 1);
      ++errorBoxes;
    }
  }
  WEXO_REQUIRE(errorBoxes + os.launches.size() == 1);
  // The exit status tells a start (the program's own code) from the error box.
  WEXO_REQUIRE(exitCode == (errorBoxes == 0 ? 3010 : kExitFailed));
  if (!os.launches.empty()) CheckStart(file, os);

  WEXO_REQUIRE(os.tempFiles.size() <= 1);
  WEXO_REQUIRE(os.removedTempFiles == os.tempFiles);
  WEXO_REQUIRE(std::filesystem::is_empty(tempDir));
  WEXO_REQUIRE(host::OpenByteFiles() == openBefore);
  FreeMessageTable();
  WEXO_REQUIRE(host::LiveAllocations() == liveBefore);
  return 0;
}
