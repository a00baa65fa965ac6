// wexo info: what an installer holds, as a table for people or as JSON for scripts.
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <sstream>

#include "cli/code_page.h"
#include "cli/code_page_note.h"
#include "cli/commands.h"
#include "cli/file_io.h"
#include "cli/files_command.h"
#include "cli/installer_inspection.h"
#include "cli/json_text.h"
#include "cli/messages_source.h"
#include "cli/tool_error.h"
#include "loader/payload_digests.h"
#include "pack/execution_level.h"
#include "pack/installer_identity.h"
#include "pack/pe_format.h"
#include "pack/pe_image.h"
#include "pack/resource_reader.h"
#include "pack/version_info_reader.h"

namespace wexo::cli {

namespace {

// One row of the layout: a part of the file and where it lies.
struct Part {
  // Takes the stored size as a plain number, so no row can be built without one, while the plain
  // size and the chunk count may be left out: the stub passes five arguments, the setup program
  // six and a block all seven.
  Part(std::string name, std::int64_t offset, std::int64_t end, std::string kind, std::uint64_t stored,
       std::optional<std::uint64_t> plain = std::nullopt, std::optional<std::uint64_t> chunks = std::nullopt)
      : Name(std::move(name)),
        Offset(offset),
        End(end),
        Kind(std::move(kind)),
        Stored(stored),
        Plain(plain),
        Chunks(chunks) {}
  std::string Name;
  // Offset and End bound a half-open range, so End - Offset is the length in the file. Both have
  // 64 bits so that the sum of a 32-bit offset and a 32-bit size fits.
  std::int64_t Offset;
  std::int64_t End;
  std::string Kind;  // "raw", "zlib stream", "stored", "deflated"
  // An empty value is not zero: it prints as a blank column in the table and leaves its member out
  // of the JSON object.
  std::optional<std::uint64_t> Stored, Plain, Chunks;
};

// What the stub says of itself: its machine from the PE header, and its version resource.
struct StubFacts {
  std::uint64_t Size = 0;
  std::string Arch;   // "x86", "x64"; empty when the stub is no PE image
  std::string NotPe;  // why it is none
  std::optional<pack::VersionInfo> Version;
  std::string VersionFault;  // a version resource that does not read
  std::optional<std::size_t> IconImages;
  std::string IconOrigin;
  std::vector<std::string> Origins;           // of each string field of Version, in its order
  std::optional<std::string> RequestedLevel;  // of its manifest: asInvoker, requireAdministrator
};

// Setup programs above this are not inflated to say what their identity lends the installer.
constexpr std::uint32_t kSetupProgramReadLimit = std::uint32_t{64} << 20;

// The identity of the setup program inside a sound installer, from the bytes the inspection
// inflated; none where it has none or was too large to keep.
pack::InstallerIdentity SetupProgramIdentity(const pack::Bytes& program, const Inspection& walk) {
  // The order matters: Index is tested before it is read, and a size of zero or less is turned
  // away before the cast would make a negative one huge. The last test proves that the bytes are
  // complete, since RunInfo's sink drops pieces that would pass the limit.
  if (walk.FirstFault || !walk.Index || walk.Index->ExeSize <= 0 ||
      static_cast<std::uint32_t>(walk.Index->ExeSize) > kSetupProgramReadLimit ||
      program.size() != static_cast<std::uint32_t>(walk.Index->ExeSize))
    return {};
  try {
    return pack::ReadInstallerIdentity(program);
  } catch (const pack::FormatError&) {
    // An identity that does not read costs only the origins, not the report: the fields then count
    // as title, default or given.
    return {};
  }
}

// Where a field of the installer's version resource came from, as far as the installer tells: pack
// takes the setup program's fields, fills in the title and the file name, and the rest was given
// to it (an option, the project, or the stub it was handed).
void FindOrigins(StubFacts& facts, const pack::InstallerIdentity& setup, const std::string& title,
                 const std::string& fileName) {
  // A first answer only; Gather changes it to the setup program when the two icons prove to be the
  // same.
  if (facts.IconImages) facts.IconOrigin = "given";
  if (!facts.Version) return;
  // Tested before the single fields because this file name marks the whole resource as the
  // loader's own, so no field of it can have come from the setup program or the title.
  if (facts.Version->String("OriginalFilename") == pack::kBareStubFilename) {
    facts.Origins.assign(facts.Version->Strings.size(), "the bare stub's");
    return;
  }
  for (const auto& [name, value] : facts.Version->Strings) {
    // Stays empty when the setup program has no version resource or lacks this field, and an empty
    // optional never equals a value, so the first test below then fails.
    const std::optional<std::string> lent = setup.Version ? setup.Version->String(name) : std::nullopt;
    // Equal text is all the evidence there is, so a field given by an option with the setup
    // program's own value also lands here. OriginalFilename is left out because pack does not take
    // it from the setup program.
    if (lent == value && name != "OriginalFilename") {
      // Each pass of the loop adds exactly one entry, whichever branch is taken, which keeps
      // Origins in step with Strings.
      facts.Origins.push_back("setup program");
    } else if (name == "OriginalFilename" && value == fileName) {
      // Compared with the file's present name, so an installer renamed after packing shows this
      // field as given.
      facts.Origins.push_back("default");
    } else if ((name == "FileDescription" || name == "ProductName") && value == title && !setup.Version) {
      // The title stands in only where the setup program has no version resource. With the title
      // "Editor 2" and no such resource, a ProductName of "Editor 2" is the title's; with a
      // resource that says "Editor", the same value was given.
      facts.Origins.push_back("title");
    } else {
      facts.Origins.push_back("given");
    }
  }
}

// Without an index the stub's end is unknown; its headers then lie in the first bytes of the file.
constexpr std::size_t kStubReadLimit = std::size_t{16} << 20;

// Reads the front of the file as a PE image and collects what can be read, turning each
// FormatError into a text or an empty field instead of passing it on, so that a damaged stub still
// gets its rows.
StubFacts StubFactsOf(const FileView& file, const Inspection& walk) {
  StubFacts facts;
  // The marker is read without a test of its own because the index is found through it, so an
  // index implies a marker.
  const std::int64_t end = walk.Index ? StubEnd(*walk.Index, walk.Marker->IndexOffset)
                                      : std::min<std::int64_t>(file.Size(), kStubReadLimit);
  // A damaged index can put the stub's end below zero; the lower bound turns that into an empty
  // read instead of a huge unsigned size.
  const pack::Bytes stub = file.Read(0, static_cast<std::size_t>(std::max<std::int64_t>(0, end)));
  facts.Size = stub.size();
  try {
    const pack::PeImage image = pack::ReadPeImage(stub);
    facts.Arch = pack::MachineName(image.Machine);
    // This inner try keeps an icon that does not read from ending the outer one, so the requested
    // level and the version resource are still looked at.
    try {
      if (const auto icon = pack::ReadInstallerIdentity(stub).Icon) facts.IconImages = icon->size();
    } catch (const pack::FormatError&) {
      // The version resource's fault is the one reported.
    }
    const std::vector<pack::Resource> resources = pack::ReadResources(stub, image);
    facts.RequestedLevel = pack::RequestedLevel(resources);
    for (const pack::Resource& resource : resources) {
      if (resource.Type != pack::ResourceName::Number(pack::pe::kRtVersion)) continue;
      try {
        facts.Version = pack::ReadVersionInfo(resource.Data);
      } catch (const pack::FormatError& e) {
        facts.VersionFault = e.what();
      }
      // Only the first version resource counts, whether it was read or gave a fault.
      break;
    }
  } catch (const pack::FormatError& e) {
    // Arch tells how far the reading came: still empty, the PE headers failed and the file is no
    // image; already set, the headers were good and the fault lies in the resources.
    if (facts.Arch.empty())
      facts.NotPe = e.what();
    else
      facts.VersionFault = e.what();
  }
  return facts;
}

// All that the two printers need, gathered once so that the table and the JSON show the same
// facts.
struct Facts {
  Facts(const Inspection& walk, std::string path) : Walk(walk), Path(std::move(path)) {}
  // A reference, not a copy: the Inspection has to outlive this object, as it does in RunInfo,
  // where both are locals and the walk is declared first.
  const Inspection& Walk;
  std::string Path;
  // An assumption until Gather finds a noted code page; CodePageNoted tells the two cases apart,
  // and the table adds a remark to an assumed one.
  unsigned CodePage = kDefaultCodePage;
  bool CodePageNoted = false;
  std::vector<Part> Layout;
  std::optional<std::array<std::string, MessageCount>> Messages;  // in UTF-8
  // Set exactly when the walk has a summary; the printers read it after testing Summary alone.
  std::optional<std::string> Title;                               // in UTF-8
  std::array<std::string, kExtraSummaryTexts> SummaryTexts;       // in UTF-8
  StubFacts Stub;
  Verdict Level = Verdict::kSound;  // the walk's, or the folder's when only that fails
};

// A block that is not deflated has no packed size of its own to show, so its plain size fills both
// columns: 500 plain bytes give 500 stored and 500 plain, where a deflated block might give 200
// and 500.
Part BlockPart(const std::string& name, std::int64_t offset, const BlockLayout& block) {
  return {name,
          offset,
          block.End,
          block.Deflated ? "deflated" : "stored",
          block.Deflated ? block.PackedSize : block.PlainSize,
          block.PlainSize,
          block.ChunkCount};
}

// Works in a fixed order: the stub first, because FindOrigins completes its facts, and the code
// page before any text, because each conversion to UTF-8 uses it. A part the walk could not read
// leaves its field empty, so this also works on a damaged installer.
Facts Gather(const FileView& file, const Inspection& walk, const std::string& path,
             const pack::Bytes& program) {
  Facts facts(walk, path);
  facts.Stub = StubFactsOf(file, walk);
  if (const auto noted = NotedCodePage(walk.MessagesFile)) {
    facts.CodePage = *noted;
    facts.CodePageNoted = true;
  }
  if (walk.Index) {
    const PayloadIndex& x = *walk.Index;
    const std::int32_t io = walk.Marker->IndexOffset;
    const std::int64_t stubEnd = StubEnd(x, io);
    facts.Layout.push_back({"stub", 0, stubEnd, "raw", static_cast<std::uint64_t>(stubEnd)});
    const std::int64_t diskEnd = InstallationDataEnd(x, io);
    facts.Layout.push_back({"installation data", x.DiskDataOffset, diskEnd, "raw",
                            static_cast<std::uint64_t>(diskEnd - x.DiskDataOffset)});
    // The offset is widened before the addition: 2000000000 + 500000000 is more than a signed
    // 32-bit number holds.
    facts.Layout.push_back({"setup program", x.ExeOffset, std::int64_t{x.ExeOffset} + x.ExeCompressedSize,
                            "zlib stream", static_cast<std::uint64_t>(x.ExeCompressedSize),
                            static_cast<std::uint64_t>(x.ExeSize)});
    // The block's end and sizes are known only if the walk got through it, so a damaged block has
    // no row although the index names its offset.
    if (walk.MessagesBlock)
      facts.Layout.push_back(BlockPart("messages", x.MessagesOffset, *walk.MessagesBlock));
    if (walk.SetupDataBlock)
      facts.Layout.push_back(BlockPart("setup data", x.SetupDataOffset, *walk.SetupDataBlock));
    facts.Layout.push_back({"index", io, io + std::int64_t{kIndexSize}, "raw", kIndexSize});
  }
  if (walk.Certificate.Present) {
    facts.Layout.push_back({"certificate table", walk.Certificate.Offset,
                            std::int64_t{walk.Certificate.Offset} + walk.Certificate.Size, "raw",
                            walk.Certificate.Size});
  }
  if (!walk.MessagesFile.empty()) {
    // Creates the array of empty texts that the loop fills; without it the optional would hold
    // nothing to assign to.
    facts.Messages.emplace();
    const auto texts = MessagesFileTexts(walk.MessagesFile);
    for (std::size_t id = 0; id < MessageCount; ++id)
      (*facts.Messages)[id] = CodePageToUtf8ForDisplay(texts[id], facts.CodePage);
  }
  if (walk.Summary) {
    // The summary's text 0 is the title; the further texts start at 1, hence the i + 1 in the loop
    // below.
    facts.Title = CodePageToUtf8ForDisplay(walk.Summary->Texts[0], facts.CodePage);
    const pack::InstallerIdentity setup = SetupProgramIdentity(program, walk);
    FindOrigins(facts.Stub, setup, *facts.Title, Utf8Of(PathOf(path).filename()));
    // Both sides need an icon before they can be compared. IconImages is set only if this same
    // range of the file gave an icon, so the second read below may use its result without a test.
    if (facts.Stub.IconImages && setup.Icon) {
      try {
        if (pack::SameIcon(*pack::ReadInstallerIdentity(file.Read(0, facts.Stub.Size)).Icon, *setup.Icon))
          facts.Stub.IconOrigin = "setup program";
      } catch (const pack::FormatError&) {
      }
    }
    for (std::size_t i = 0; i < kExtraSummaryTexts; ++i) {
      facts.SummaryTexts[i] = CodePageToUtf8ForDisplay(walk.Summary->Texts[i + 1], facts.CodePage);
    }
  }
  return facts;
}

// Requires a summary; both printers call it only after testing for one.
bool SkipPrompt(const Inspection& walk) { return SkipPromptSet(walk.Summary->Fixed); }

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a state is added. The words go into the JSON as well, where scripts may compare them.
const char* DigestStateName(DigestRecordState state) {
  switch (state) {
    case DigestRecordState::kFilled:
      return "filled";
    case DigestRecordState::kReserved:
      return "reserved";
    case DigestRecordState::kDamaged:
      return "damaged";
  }
  return "?";
}

const char* DigestVerdictName(DigestVerdict verdict) {
  switch (verdict) {
    case DigestVerdict::kMatches:
      return "matches";
    case DigestVerdict::kDiffers:
      return "differs";
    case DigestVerdict::kNotChecked:
      return "not checked";
  }
  return "?";
}

// The record of the stub and each part's digest with the tool's verdict on it.
template <typename Row>
void DigestRows(const DigestInspection& d, Row& row) {
  if (!d.Present) {
    row("Digest record", "none (the stub reserves none)");
    return;
  }
  row("Digest record",
      DescribeOffset(d.RecordOffset) + ", " +
          (d.State == DigestRecordState::kReserved ? "all zero: no record, the file is not protected"
                                                   : DigestStateName(d.State)));
  if (d.State != DigestRecordState::kFilled) return;
  for (std::size_t i = 0; i < kDigestParts; ++i) {
    const auto part = static_cast<DigestPart>(i);
    if (!d.Record.Has(part)) continue;
    row(std::string("  ") + DigestPartName(part), std::to_string(d.Record.Size(part)) + " bytes, SHA-256 " +
                                                      LowerHex(d.Record.Digest(part)) + ", " +
                                                      DigestVerdictName(d.Verdicts[i]));
  }
}

std::string DigestJson(const DigestInspection& d) {
  if (!d.Present) return "null";
  std::string json = "{\"offset\": " + std::to_string(d.RecordOffset) + ", \"state\": \"" +
                     DigestStateName(d.State) + "\", \"parts\": {";
  bool first = true;
  for (std::size_t i = 0; d.State == DigestRecordState::kFilled && i < kDigestParts; ++i) {
    const auto part = static_cast<DigestPart>(i);
    if (!d.Record.Has(part)) continue;
    json += std::string(first ? "" : ", ") + "\"" + DigestPartName(part) +
            "\": {\"size\": " + std::to_string(d.Record.Size(part)) + ", \"sha256\": \"" +
            LowerHex(d.Record.Digest(part)) + "\", \"verdict\": \"" + DigestVerdictName(d.Verdicts[i]) +
            "\"}";
    first = false;
  }
  return json + "}}";
}

// The index is the payload's last part, so its end is the payload's end; touching the table is
// allowed. With an index that ends at 5000, a table at 5000 passes and one at 4999 does not. The
// answer means something only if a certificate table is present.
bool PayloadEndsBeforeCertificate(const Inspection& walk) {
  return walk.Marker && walk.Marker->IndexOffset + std::int64_t{kIndexSize} <= walk.Certificate.Offset;
}

// Always ten characters, with leading zeros: 48879 becomes 0x0000BEEF. The buffer has room for
// them and the closing null.
std::string Hex32(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// A text for the table: quoted, with line breaks and other control characters escaped.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  // Going byte by byte is fine for UTF-8: the bytes of a character beyond ASCII are 0x80 or above,
  // so none of them can match a character tested here, and they pass through unchanged.
  for (const char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else if (c == '"' || c == '\\')
      out += std::string("\\") + c;
    else
      out += c;
  }
  return out + "\"";
}

void PrintTable(const Facts& f, std::ostream& out) {
  const Inspection& w = f.Walk;
  const auto row = [&out](std::string_view label, const std::string& value) {
    out << std::left << std::setw(22) << label << value << "\n";
  };
  row("File", f.Path + ", " + std::to_string(w.FileSize) + " bytes");
  if (w.Marker) {
    row("Payload marker", DescribeOffset(kMarkerOffset) + ": tag \"Wexo\", IndexOffset " +
                              std::to_string(w.Marker->IndexOffset) + ", IndexOffsetNot " +
                              Hex32(static_cast<std::uint32_t>(w.Marker->IndexOffsetNot)));
  }
  if (w.Index) {
    const PayloadIndex& x = *w.Index;
    row("Index", DescribeOffset(w.Marker->IndexOffset));
    const std::pair<const char*, std::string> fields[] = {
        {"TotalSize", std::to_string(x.TotalSize)},
        {"ExeOffset", std::to_string(x.ExeOffset)},
        {"ExeCompressedSize", std::to_string(x.ExeCompressedSize)},
        {"ExeSize", std::to_string(x.ExeSize)},
        {"ExeAdler32", Hex32(static_cast<std::uint32_t>(x.ExeAdler32))},
        {"MessagesOffset", std::to_string(x.MessagesOffset)},
        {"SetupDataOffset", std::to_string(x.SetupDataOffset)},
        {"DiskDataOffset", std::to_string(x.DiskDataOffset)}};
    for (const auto& [name, value] : fields) row(std::string("  ") + name, value);
  }
  if (!f.Layout.empty()) {
    out << "\nLayout\n";
    out << std::left << "  " << std::setw(19) << "part" << std::right << std::setw(11) << "offset"
        << std::setw(11) << "end"
        << "  " << std::left << std::setw(12) << "kind" << std::right << std::setw(11) << "stored"
        << std::setw(11) << "plain" << std::setw(8) << "chunks"
        << "\n";
    const auto optional = [](const std::optional<std::uint64_t>& v) {
      return v ? std::to_string(*v) : std::string();
    };
    for (const Part& p : f.Layout) {
      out << std::left << "  " << std::setw(19) << p.Name << std::right << std::setw(11) << p.Offset
          << std::setw(11) << p.End << "  " << std::left << std::setw(12) << p.Kind << std::right
          << std::setw(11) << optional(p.Stored) << std::setw(11) << optional(p.Plain) << std::setw(8)
          << optional(p.Chunks) << "\n";
    }
    out << "\n";
  }
  const StubFacts& stub = f.Stub;
  row("Stub", stub.Arch.empty() ? "no PE image: " + stub.NotPe
                                : stub.Arch + ", " + std::to_string(stub.Size) + " bytes");
  if (stub.Version) {
    row("Stub version", "file " + pack::VersionText(stub.Version->FileVersion) + ", product " +
                            pack::VersionText(stub.Version->ProductVersion));
    for (std::size_t i = 0; i < stub.Version->Strings.size(); ++i) {
      const auto& [name, value] = stub.Version->Strings[i];
      row("  " + name, Quoted(value) + (i < stub.Origins.size() ? " (" + stub.Origins[i] + ")" : ""));
    }
  } else if (!stub.Arch.empty()) {
    row("Stub version", stub.VersionFault.empty() ? "none" : "unreadable (" + stub.VersionFault + ")");
  }
  if (stub.IconImages) {
    row("Stub icon", std::to_string(*stub.IconImages) + (*stub.IconImages == 1 ? " image" : " images") +
                         (stub.IconOrigin.empty() ? "" : " (" + stub.IconOrigin + ")"));
  }
  if (!stub.Arch.empty())
    row("Requested level", stub.RequestedLevel.value_or("none (no manifest names one)"));
  if (!w.Certificate.Present) {
    row("Certificate table", "none");
  } else {
    row("Certificate table", DescribeOffset(w.Certificate.Offset) + ", " +
                                 std::to_string(w.Certificate.Size) + " bytes; " +
                                 (PayloadEndsBeforeCertificate(w) ? "the payload ends before it"
                                                                  : "the payload does NOT end before it"));
  }
  DigestRows(w.Digests, row);
  if (w.Summary) {
    row("Setup title", Quoted(*f.Title));
    row("Skip prompt", SkipPrompt(w) ? "yes" : "no");
  }
  if (w.Index) {
    const PayloadIndex& x = *w.Index;
    row("Setup program", std::to_string(x.ExeSize) + " bytes, deflated to " +
                             std::to_string(x.ExeCompressedSize) + ", Adler-32 " +
                             Hex32(static_cast<std::uint32_t>(x.ExeAdler32)));
  }
  if (!w.MessagesFile.empty())
    row("Code page", std::to_string(f.CodePage) + (f.CodePageNoted ? "" : " (not noted; assumed)"));
  if (w.Summary) {
    for (std::size_t i = 0; i < kExtraSummaryTexts; ++i) {
      if (!f.SummaryTexts[i].empty()) row("Summary text " + std::to_string(i + 1), Quoted(f.SummaryTexts[i]));
    }
    row("Summary fixed bytes", std::to_string(w.SummaryFixedStored) + " stored: " +
                                   LowerHex(std::span(w.Summary->Fixed).first(w.SummaryFixedStored)));
    row("Setup data tail", std::to_string(w.SetupDataTail.size()) + " bytes");
  }
  if (f.Messages) {
    out << "\nLoader messages\n";
    for (std::size_t id = 0; id < MessageCount; ++id) {
      const std::string_view name = LoaderMessageName(static_cast<MessageId>(id));
      if (name.empty()) continue;
      out << "  " << std::left << std::setw(5) << id << std::setw(16) << name << Quoted((*f.Messages)[id])
          << "\n";
    }
  }
  out << "\nVerdict: " << VerdictName(f.Level) << "\n";
  if (w.FirstFault) out << "Fault: " << w.FirstFault->Text << "\n";
}

void PrintJson(const Facts& f, std::ostream& out) {
  const Inspection& w = f.Walk;
  out << "{\n  \"file\": " << JsonText(f.Path) << ",\n  \"fileSize\": " << w.FileSize << ",\n";
  out << "  \"marker\": ";
  if (w.Marker) {
    out << "{\"offset\": " << kMarkerOffset << ", \"indexOffset\": " << w.Marker->IndexOffset
        << ", \"indexOffsetNot\": " << w.Marker->IndexOffsetNot << "}";
  } else {
    out << "null";
  }
  out << ",\n  \"index\": ";
  if (w.Index) {
    const PayloadIndex& x = *w.Index;
    out << "{\"offset\": " << w.Marker->IndexOffset << ", \"totalSize\": " << x.TotalSize
        << ", \"exeOffset\": " << x.ExeOffset << ", \"exeCompressedSize\": " << x.ExeCompressedSize
        << ", \"exeSize\": " << x.ExeSize << ", \"exeAdler32\": " << static_cast<std::uint32_t>(x.ExeAdler32)
        << ", \"messagesOffset\": " << x.MessagesOffset << ", \"setupDataOffset\": " << x.SetupDataOffset
        << ", \"diskDataOffset\": " << x.DiskDataOffset << "}";
  } else {
    out << "null";
  }
  out << ",\n  \"layout\": [";
  for (std::size_t i = 0; i < f.Layout.size(); ++i) {
    const Part& p = f.Layout[i];
    out << (i == 0 ? "\n" : ",\n") << "    {\"part\": " << JsonText(p.Name) << ", \"offset\": " << p.Offset
        << ", \"end\": " << p.End << ", \"kind\": " << JsonText(p.Kind);
    if (p.Stored) out << ", \"storedSize\": " << *p.Stored;
    if (p.Plain) out << ", \"plainSize\": " << *p.Plain;
    if (p.Chunks) out << ", \"chunks\": " << *p.Chunks;
    out << "}";
  }
  out << "\n  ],\n  \"stub\": {\"size\": " << f.Stub.Size << ", \"arch\": ";
  if (f.Stub.Arch.empty()) {
    out << "null, \"notPe\": " << JsonText(f.Stub.NotPe);
  } else {
    out << JsonText(f.Stub.Arch);
  }
  out << ", \"version\": ";
  if (f.Stub.Version) {
    out << "{\"fileVersion\": " << JsonText(pack::VersionText(f.Stub.Version->FileVersion))
        << ", \"productVersion\": " << JsonText(pack::VersionText(f.Stub.Version->ProductVersion))
        << ", \"strings\": {";
    bool first = true;
    for (const auto& [name, value] : f.Stub.Version->Strings) {
      out << (first ? "" : ", ") << JsonText(name) << ": " << JsonText(value);
      first = false;
    }
    out << "}";
    if (!f.Stub.Origins.empty()) {
      out << ", \"origins\": {";
      for (std::size_t i = 0; i < f.Stub.Origins.size(); ++i)
        out << (i == 0 ? "" : ", ") << JsonText(f.Stub.Version->Strings[i].first) << ": "
            << JsonText(f.Stub.Origins[i]);
      out << "}";
    }
    out << "}";
  } else {
    out << "null";
  }
  if (!f.Stub.VersionFault.empty()) out << ", \"versionFault\": " << JsonText(f.Stub.VersionFault);
  if (f.Stub.IconImages) {
    out << ", \"icon\": {\"images\": " << *f.Stub.IconImages;
    if (!f.Stub.IconOrigin.empty()) out << ", \"origin\": " << JsonText(f.Stub.IconOrigin);
    out << "}";
  }
  if (!f.Stub.Arch.empty())
    out << ", \"requestedLevel\": " << (f.Stub.RequestedLevel ? JsonText(*f.Stub.RequestedLevel) : "null");
  out << "},\n  \"certificateTable\": ";
  if (w.Certificate.Present) {
    out << "{\"offset\": " << w.Certificate.Offset << ", \"size\": " << w.Certificate.Size
        << ", \"payloadEndsBefore\": " << (PayloadEndsBeforeCertificate(w) ? "true" : "false") << "}";
  } else {
    out << "null";
  }
  out << ",\n  \"digestRecord\": " << DigestJson(w.Digests);
  out << ",\n  \"codePage\": " << f.CodePage
      << ",\n  \"codePageNoted\": " << (f.CodePageNoted ? "true" : "false");
  if (w.Summary) {
    out << ",\n  \"setupTitle\": " << JsonText(*f.Title)
        << ",\n  \"skipPrompt\": " << (SkipPrompt(w) ? "true" : "false") << ",\n  \"summaryTexts\": [";
    for (std::size_t i = 0; i < kExtraSummaryTexts; ++i)
      out << (i == 0 ? "" : ", ") << JsonText(f.SummaryTexts[i]);
    out << "],\n  \"summaryFixed\": "
        << JsonText(LowerHex(std::span(w.Summary->Fixed).first(w.SummaryFixedStored)))
        << ",\n  \"setupDataTailSize\": " << w.SetupDataTail.size();
  }
  if (f.Messages) {
    out << ",\n  \"loaderMessages\": {";
    bool first = true;
    for (std::size_t id = 0; id < MessageCount; ++id) {
      const std::string_view name = LoaderMessageName(static_cast<MessageId>(id));
      if (name.empty()) continue;
      out << (first ? "\n" : ",\n") << "    " << JsonText(name) << ": {\"id\": " << id
          << ", \"text\": " << JsonText((*f.Messages)[id]) << "}";
      first = false;
    }
    out << "\n  }";
  }
  out << ",\n  \"verdict\": " << JsonText(VerdictName(f.Level));
  out << ",\n  \"fault\": ";
  if (w.FirstFault) {
    out << "{\"offset\": " << w.FirstFault->Offset << ", \"text\": " << JsonText(w.FirstFault->Text) << "}";
  } else {
    out << "null";
  }
  out << "\n}\n";
}

}  // namespace

int RunInfo(std::span<const std::string> arguments) {
  const CommandLine line = ParseCommandLine(arguments, {{"--json", {}, false}}, kInfoHelp);
  if (line.HelpShown) return kExitOk;
  const std::string& path = SingleOperand(line.Arguments, "the installer to show");
  const FileView file(path);
  InspectOptions options;
  options.ProgressLabel = "wexo info: inflating the setup program";
  // The one inflate of the setup program also keeps its bytes, up to the limit, for its identity.
  pack::Bytes program;
  options.Sink = [&program](std::span<const std::uint8_t> piece) {
    if (program.size() + piece.size() <= kSetupProgramReadLimit)
      program.insert(program.end(), piece.begin(), piece.end());
  };
  const Inspection walk = InspectInstaller(file, options);
  Facts facts = Gather(file, walk, path, program);
  // A packed folder's manifest, read as the setup program reads it, once the loader's parts hold.
  const FolderReport folder = walk.FirstFault ? FolderReport{} : InspectFolder(path, false);
  facts.Level = walk.Level != Verdict::kSound || !folder.Fault ? walk.Level : Verdict::kReaderRefuses;
  if (walk.Level != Verdict::kLoaderRefuses && !line.Quiet) {
    if (const auto warning = UnprotectedWarning(walk.Digests)) Warn(*warning);
  }
  if (line.Arguments.Has("--json")) {
    std::ostringstream json;
    PrintJson(facts, json);
    std::cout << WithFolderJson(json.str(), folder);
  } else {
    PrintTable(facts, std::cout);
    PrintFolderTable(folder, std::cout);
  }
  return ExitStatusOf(facts.Level);
}

}  // namespace wexo::cli
