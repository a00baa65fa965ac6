// Writes a complete installer: the stub image with the payload behind it and the marker set.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "loader/payload_format.h"
#include "pack/block_writer.h"
#include "pack/byte_stream.h"
#include "pack/bytes.h"
#include "platform/errors.h"

namespace wexo::pack {

/// The summary record as it is written: seven texts (text 0 the setup title) and 53 fixed bytes.
struct SummaryRecord {
  std::array<std::string, kSummaryTextCount> Texts;
  std::array<std::uint8_t, kSummaryFixedSize> Fixed{};
  void SetSkipPrompt(bool skip) { wexo::SetSkipPrompt(Fixed, skip); }
};

struct InstallerParts {
  Bytes Stub;          // starts with "MZ", bytes 0x30..0x3B zero
  Bytes SetupProgram;  // the setup program as it is to run
  Bytes MessagesFile;  // a messages file, e.g. from WriteMessagesFile
  SummaryRecord Summary;
  Bytes SetupDataTail;     // further setup data behind the summary record, in the same block
  Bytes InstallationData;  // installation data, handed on to the setup program only
  BlockKind MessagesBlock = BlockKind::kDeflated;
  BlockKind SetupDataBlock = BlockKind::kDeflated;
};

/// Where the writer put everything, as the index records it.
struct InstallerLayout {
  PayloadMarker Marker;
  PayloadIndex Index;
  std::int32_t IndexOffset = 0;
};

/// Raised when the parts cannot make an installer (a stub that is no "MZ" file or already carries
/// a payload, a file past 2^31 - 1 bytes, a summary record past 65535 bytes).
class PackError : public Exception {
 public:
  using Exception::Exception;
};

/// Writes the installer to out in one pass: stub, installation data (copied from installationData),
/// setup program (deflated from setupProgram as it is read), messages block, setup data with its
/// signature, index; then the marker is patched into the stub. parts.SetupProgram and parts.InstallationData
/// are not used: the two sources stand for them. Raises PackError, and what the streams raise.
InstallerLayout WriteInstaller(const InstallerParts& parts, ByteSource& setupProgram,
                               ByteSource& installationData, ByteSink& out);
/// Writes the installation data to the sink it is given and returns the setup data tail, which may
/// describe that data (a packed folder's manifest): the tail is written after the data.
using InstallationDataWriter = std::function<Bytes(ByteSink&)>;
/// As above, with the installation data and the setup data tail (parts.SetupDataTail is not used)
/// from writeInstallationData.
InstallerLayout WriteInstaller(const InstallerParts& parts, ByteSource& setupProgram,
                               const InstallationDataWriter& writeInstallationData, ByteSink& out);
/// The same installer as a buffer, from the parts in memory; TotalSize is the file size.
Bytes WriteInstaller(const InstallerParts& parts, InstallerLayout* layout = nullptr);

}  // namespace wexo::pack
