// The tool's structural walk of an installer: every record decoded from the file with the offset
// it lies at, the loader's checks in the loader's order and then the checks that only the setup
// program would meet, and the first fault with the place where it lies.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cli/digest_inspection.h"
#include "cli/pe_header.h"
#include "loader/payload_format.h"
#include "messages/message_table.h"
#include "pack/bytes.h"
#include "pack/installer_writer.h"

namespace wexo::cli {

class FileView;

/// The two levels of well-formedness: the loader starts the setup program only once its own checks
/// pass (level 1), and the setup program's reader (sdk/) checks the parts only it reads on top
/// (level 2). The first fault decides: a file that fails level 1 is not judged at level 2.
enum class Verdict {
  kSound,          // both levels hold
  kLoaderRefuses,  // a check of the loader's fails
  kReaderRefuses   // the loader's checks pass, one of the reader's fails
};
/// "sound", "loader-refuses", "reader-refuses": the names info --json gives.
std::string_view VerdictName(Verdict verdict);
/// The tool's exit status for a verdict: 0, kExitNotSound, kExitReaderRefuses.
int ExitStatusOf(Verdict verdict);

struct Fault {
  std::int64_t Offset = 0;
  std::string Text;
};

/// Where a chunked block lies and how it is made.
struct BlockLayout {
  std::int64_t Offset = 0;  // of its header
  bool Deflated = false;
  std::uint32_t PackedSize = 0;
  std::uint32_t PlainSize = 0;
  std::uint32_t ChunkCount = 0;
  std::int64_t End = 0;  // the first byte behind its last chunk
};

/// Receives the inflated setup program, piece by piece.
using SetupProgramSink = std::function<void(std::span<const std::uint8_t>)>;

struct InspectOptions {
  SetupProgramSink Sink;      // may be empty
  std::string ProgressLabel;  // of the progress line while the setup program inflates; empty: none
};

struct Inspection {
  std::int64_t FileSize = 0;
  std::optional<PayloadMarker> Marker;
  std::optional<PayloadIndex> Index;
  std::optional<BlockLayout> MessagesBlock;
  pack::Bytes MessagesFile;  // its TotalSize bytes, once they could be read
  std::optional<BlockLayout> SetupDataBlock;
  std::optional<pack::SummaryRecord> Summary;  // its texts as stored, in the installer's code page
  std::size_t SummaryFixedStored = 0;          // fixed bytes the record stores
  pack::Bytes SetupDataTail;
  std::uint64_t SetupProgramSize = 0;
  CertificateTable Certificate;
  DigestInspection Digests;  // checked once every structural check the loader makes has passed
  std::optional<Fault> FirstFault;
  Verdict Level = Verdict::kSound;  // what FirstFault is a fault of
};

/// Walks the whole installer, the setup program inflated; stops at the first fault the loader
/// would meet, and otherwise goes on to the checks the setup program's reader makes on top.
/// Raises InputError only when the file cannot be read.
Inspection InspectInstaller(const FileView& file, const InspectOptions& options);

/// The texts of a messages file the walk found sound, each up to its NUL.
std::array<std::string, MessageCount> MessagesFileTexts(std::span<const std::uint8_t> messagesFile);

/// "offset 1056097 (0x101D61)".
std::string DescribeOffset(std::int64_t offset);

}  // namespace wexo::cli
