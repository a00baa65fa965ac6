// The application's identity in the installer: icon and version fields put in by wexo pack, read
// back by our reader and by independent ones (wrestool, windres), kept through extract and pack
// again, and the inputs refused with the reason.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "cli/pack_identity.h"
#include "cli/wexo_fixture.h"
#include "pack/icon_file.h"
#include "pack/installer_identity.h"
#include "pack/pe_format.h"
#include "pack/resource_reader.h"
#include "pack/version_info_reader.h"
#include "support/icon_writer.h"
#include "support/pe_image_writer.h"

namespace wexo::test {
namespace {

// Runs the wexo program on small generated PE images, then reads the icon and version resources
// back out of the installers and compares them with what went in. Several tests start from Packed,
// which packs in its constructor and keeps the temporary folder, the inputs and the output path
// together for the later extract, info or repack steps. BareStub and SetupProgramWithIdentity
// supply images whose fields are known, so a value in the installer can be traced to an option, a
// borrowed program, the title or the output name. The last test feeds in icons, stubs and versions
// that must be refused.
const std::vector<std::string> kVersionOptions = {"--product-name",     "Fabrikam Zoo \xE2\x84\xA2",
                                                  "--product-version",  "2.5",
                                                  "--file-version",     "2.5.1.7",
                                                  "--company-name",     "Fabrikam, Inc.",
                                                  "--file-description", "Fabrikam Zoo Setup",
                                                  "--legal-copyright",  "\xC2\xA9 2026 Fabrikam"};

// A stub with a version resource of its own, as ours has.
Bytes BareStub() {
  pack::InstallerIdentity own;
  own.Version = pack::VersionInfo{};
  own.Version->FileVersion = {0, 1, 0, 0};
  own.Version->Strings = {{"FileDescription", "Wexo setup loader"}, {"OriginalFilename", "wexo-stub.exe"}};
  return pack::ApplyIdentity(WriteMinimalPe32Image(true), own);
}

// The constructor does the packing, so a test that holds a Packed can go straight to out. The
// TempDir is a member because the files must last as long as the tests read them.
struct Packed {
  TempDir dir;
  PackFiles in;
  // Four different sizes, so a lost or swapped image shows in the comparisons. The 256 pixel image
  // is the edge case of the format: its width does not fit the one-byte field of an .ico
  // directory, which holds 0 for it.
  Bytes ico = WriteTestIcon({{16, false, 1}, {32, false, 2}, {48, false, 3}, {256, true, 4}});
  std::string icon, out;

  // With no arguments this packs all of kVersionOptions and the icon; an empty list leaves the
  // version fields to the defaults. A setupProgram replaces the fixture's setup file, which has no
  // identity to lend.
  explicit Packed(const std::vector<std::string>& extra = kVersionOptions,
                  const std::optional<Bytes>& setupProgram = std::nullopt) {
    in = PackFiles::Write(dir);
    if (setupProgram) in.setup = dir.Write("setup.exe", *setupProgram);
    in.stub = dir.Write("stub.exe", BareStub());
    icon = dir.Write("app.ico", ico);
    out = dir.File("Zoo Setup.exe");
    // The order of the list matters to callers: the element at index 2 is the stub's path, which
    // later tests overwrite.
    std::vector<std::string> arguments = in.PackArguments(out);
    arguments.insert(arguments.end(), {"--title", "Zoo"});
    // With a setup program of its own the icon has to be borrowed from that program, so none is
    // given here.
    if (!setupProgram) arguments.insert(arguments.end(), {"--icon", icon});
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const ProgramResult r = Wexo(arguments);
    // A constructor cannot use the ASSERT macros, which return from the function, so a failed pack
    // is recorded here and the test goes on.
    EXPECT_EQ(r.status, 0) << r.err;
  }
};

// Follows the resources the way Windows does: the group MAINICON lists the images by id, and each
// id leads to an RT_ICON resource with the pixels. The group must keep the order of the .ico file,
// as the images are compared index by index.
TEST(IdentityTest, OurReaderSeesTheIconAndVersionFieldsAndOnlyThose) {
  const Packed p;
  const Bytes installer = ReadBytes(p.out);
  const std::vector<pack::Resource> resources = pack::ReadResources(installer);
  const pack::Resource* group = pack::FindResource(
      resources, pack::ResourceName::Number(pack::pe::kRtGroupIcon), pack::ResourceName::Named(u"MAINICON"));
  // Must stop the test here, since group is dereferenced below.
  ASSERT_NE(group, nullptr);
  const std::vector<pack::IconImage> want = pack::ReadIconFile(p.ico);
  const std::vector<pack::IconImage> entries = pack::ReadIconGroup(group->Data);
  ASSERT_EQ(entries.size(), want.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The id comes from the group entry and not from the loop index, so the numbering of the icon
    // resources is free as long as group and images agree.
    const pack::Resource* image = pack::FindResource(resources, pack::ResourceName::Number(pack::pe::kRtIcon),
                                                     pack::ResourceName::Number(entries[i].Id));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Data, want[i].Data) << i;
  }
  const pack::Resource* version = pack::FindResource(
      resources, pack::ResourceName::Number(pack::pe::kRtVersion), pack::ResourceName::Number(1));
  ASSERT_NE(version, nullptr);
  const pack::VersionInfo info = pack::ReadVersionInfo(version->Data);
  EXPECT_EQ(info.FileVersion, (pack::VersionNumber{2, 5, 1, 7}));
  // The option gave only 2.5, so the missing parts of the number are zero, while the
  // ProductVersion text below stays 2.5 as typed.
  EXPECT_EQ(info.ProductVersion, (pack::VersionNumber{2, 5, 0, 0}));
  // Six fields were given and seven are expected: OriginalFilename comes from the last part of the
  // output path. The whole vector is compared, so an extra field or another order than by name
  // fails too.
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"CompanyName", "Fabrikam, Inc."},
      {"FileDescription", "Fabrikam Zoo Setup"},
      {"FileVersion", "2.5.1.7"},
      {"LegalCopyright", "\xC2\xA9 2026 Fabrikam"},
      {"OriginalFilename", "Zoo Setup.exe"},
      {"ProductName", "Fabrikam Zoo \xE2\x84\xA2"},
      {"ProductVersion", "2.5"}};
  EXPECT_EQ(info.Strings, fields);

  // Only the product name, or only the icon: none of the bare stub's fields stay, the setup program
  // has none to lend, so the title fills in the description and the product, the file name the rest.
  using Fields = std::vector<std::pair<std::string, std::string>>;
  const struct {
    std::vector<std::string> options;
    Fields fields;
  } kFew[] = {
      {{"--product-name", "Zoo Park"},
       {{"FileDescription", "Zoo"}, {"OriginalFilename", "Zoo Setup.exe"}, {"ProductName", "Zoo Park"}}},
      {{}, {{"FileDescription", "Zoo"}, {"OriginalFilename", "Zoo Setup.exe"}, {"ProductName", "Zoo"}}}};
  for (const auto& c : kFew) {
    // The number of options, 2 or 0, tells the two cases apart in a failure message.
    SCOPED_TRACE(c.options.size());
    // No setup program is passed, so the constructor adds --icon in both cases.
    const Packed few(c.options);
    const std::vector<pack::Resource> fewResources = pack::ReadResources(ReadBytes(few.out));
    const pack::VersionInfo fewInfo = pack::ReadVersionInfo(
        pack::FindResource(fewResources, pack::ResourceName::Number(16), pack::ResourceName::Number(1))
            ->Data);
    EXPECT_EQ(fewInfo.Strings, c.fields);
    EXPECT_EQ(fewInfo.FileVersion, (pack::VersionNumber{}));
  }
}

// Checks the resources with readers that share no code with pack, so a mistake made alike in our
// writer and our reader would still show. Without wrestool the test is reported as skipped, not as
// passed.
TEST(IdentityTest, WrestoolAndWindresReadTheSameIconAndVersion) {
  if (!ProgramOnPath("wrestool")) GTEST_SKIP() << "wrestool (icoutils) missing";
  const Packed p;
  const ProgramResult listed = RunProgram({"wrestool", "-l", p.out});
  ASSERT_EQ(listed.status, 0) << listed.err;
  // Type 14 is RT_GROUP_ICON and type 16 is RT_VERSION. The icon group has a text name, which
  // wrestool prints in quotes; the version resource has the number 1.
  EXPECT_NE(listed.out.find("--type=14 --name='MAINICON'"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("--type=16 --name=1"), std::string::npos) << listed.out;
  const std::string extracted = p.dir.File("extracted.ico");
  // For a group icon wrestool joins the group and its images into an .ico file again, so this also
  // proves that the ids in the group lead to the right images.
  const ProgramResult icon =
      RunProgram({"wrestool", "-x", "--type=group_icon", "--name=MAINICON", "-o", extracted, p.out});
  ASSERT_EQ(icon.status, 0) << icon.err;
  const std::vector<pack::IconImage> theirs = pack::ReadIconFile(ReadBytes(extracted));
  const std::vector<pack::IconImage> ours = pack::ReadIconFile(p.ico);
  ASSERT_EQ(theirs.size(), ours.size());
  for (std::size_t i = 0; i < ours.size(); ++i) {
    EXPECT_EQ(theirs[i].Data, ours[i].Data) << i;
    EXPECT_EQ(theirs[i].Width, ours[i].Width) << i;
  }
  // Raw extraction writes the resource's bytes unchanged, and without -o they go to standard
  // output, where our reader can take them.
  const ProgramResult version = RunProgram({"wrestool", "-x", "--raw", "--type=16", p.out});
  ASSERT_EQ(version.status, 0);
  EXPECT_EQ(pack::ReadVersionInfo(AsBytes(version.out)).String("ProductName"), "Fabrikam Zoo \xE2\x84\xA2");

  // A plain return and not a skip: the wrestool checks above have already run, and a skip would
  // hide them in the result.
  if (!ProgramOnPath("i686-w64-mingw32-windres")) return;
  const ProgramResult rc = RunProgram({"i686-w64-mingw32-windres", "-i", p.out, "-O", "rc"});
  ASSERT_EQ(rc.status, 0) << rc.err;
  // The script form shows the numbers and the strings apart. The Translation pair 0x409, 1200 is
  // US English with the UTF-16 code page, the default when no program lends a language.
  for (const char* want :
       {" FILEVERSION 2, 5, 1, 7", " PRODUCTVERSION 2, 5, 0, 0", "VALUE \"CompanyName\", \"Fabrikam, Inc.\"",
        "VALUE \"OriginalFilename\", \"Zoo Setup.exe\"", "VALUE \"Translation\", 0x409, 1200"}) {
    EXPECT_NE(rc.out.find(want), std::string::npos) << want << "\n" << rc.out;
  }
}

TEST(IdentityTest, TheInstallerVerifiesAndItsExtractedStubPacksToTheSameBytes) {
  const Packed p;
  const ProgramResult verified = Wexo({"verify", p.out});
  EXPECT_EQ(verified.status, 0) << verified.out;
  ASSERT_EQ(Wexo({"extract", p.out, "--stub", p.dir.File("x-stub.exe")}).status, 0);
  // Only the title is given this time, so the icon and the version fields can come from nowhere
  // but the extracted stub.
  std::vector<std::string> again = p.in.PackArguments(p.dir.File("again.exe"));
  // Overwrites the path of the bare stub in place, so that --stub is not given twice.
  again[2] = p.dir.File("x-stub.exe");
  again.insert(again.end(), {"--title", "Zoo"});
  const ProgramResult repacked = Wexo(again);
  ASSERT_EQ(repacked.status, 0) << repacked.err;
  // The new file is called again.exe, yet the bytes must match: an OriginalFilename of Zoo
  // Setup.exe already in the stub has to stay and not follow the new output name.
  EXPECT_TRUE(ReadFile(p.dir.File("again.exe")) == ReadFile(p.out))
      << "packing the extracted stub changed bytes";
  // And the same inputs give the same bytes.
  const Packed twin;
  // The twin is packed later and in another temporary folder, so equal bytes mean that neither the
  // time nor the input paths get into the installer.
  EXPECT_TRUE(ReadFile(twin.out) == ReadFile(p.out));
}

// A setup program with an icon and a version resource of its own, with what a project file must
// quote (a quote, blanks at the ends, a line break, an empty field), a text version beside its
// number, fixed fields and a language that are not the usual ones.
Bytes SetupProgramWithIdentity(const Bytes& ico) {
  // The strings are deliberately not in order of name, with Comments near the end, so a test can
  // tell whether pack keeps the order it found.
  pack::InstallerIdentity own;
  own.Icon = pack::ReadIconFile(ico);
  pack::VersionInfo& v = own.Version.emplace();
  v.FileVersion = {2, 5, 0, 0};
  v.ProductVersion = {2, 5, 0, 0};
  v.FileOs = 4;
  v.FileFlags = 2;
  v.Language = 0x0407;
  v.CodePage = 1252;
  v.Strings = {{"CompanyName", "Fabrikam \"Zoo\" GmbH"},
               {"FileDescription", " Zoo setup "},
               {"FileVersion", "2.5 beta"},
               {"InternalName", "zoo-setup"},
               {"LegalCopyright", "\xC2\xA9 2026 Fabrikam\r\nAll rights reserved"},
               {"OriginalFilename", "zoo-setup.exe"},
               {"ProductName", "Zoo"},
               {"Comments", ""},
               {"ProductVersion", "2.5"}};
  Bytes program = pack::ApplyIdentity(WriteMinimalPe32Image(), own);
  // The data goes on after the identity is in, so it lies behind the finished image, as the
  // payload of a real setup program does. Reading the identity must cope with these extra bytes.
  pack::AppendBytes(program, PatternBytes(60000));
  return program;
}

// Reads the resources of the outer file, which are what Windows shows for the installer, not those
// of the setup program packed inside it.
pack::InstallerIdentity ShownBy(const std::string& path) {
  return pack::ReadInstallerIdentity(ReadBytes(path));
}

// The title is given but must lose against the setup program: FileDescription stays the borrowed
// text with its blanks, and only OriginalFilename is filled in by pack.
TEST(IdentityTest, WithoutOptionsTheInstallerShowsTheSetupProgramsIdentity) {
  const TempDir dir;
  PackFiles in = PackFiles::Write(dir);
  const Bytes ico = WriteTestIcon({{16, false, 7}, {32, true, 8}});
  in.setup = dir.Write("setup.exe", SetupProgramWithIdentity(ico));
  in.stub = dir.Write("stub.exe", BareStub());
  std::vector<std::string> arguments = in.PackArguments(dir.File("Zoo-2.5-Setup.exe"));
  arguments.insert(arguments.end(), {"--title", "Zoo"});
  const ProgramResult r = Wexo(arguments);
  ASSERT_EQ(r.status, 0) << r.err;
  const pack::InstallerIdentity shown = ShownBy(dir.File("Zoo-2.5-Setup.exe"));
  const pack::InstallerIdentity setup = pack::ReadInstallerIdentity(ReadBytes(in.setup));
  // Both optionals are dereferenced below, so the test must end here if one is empty.
  ASSERT_TRUE(shown.Icon && shown.Version);
  EXPECT_TRUE(pack::SameIcon(*shown.Icon, *setup.Icon));
  // Every field but the file name, which names the installer.
  pack::VersionInfo want = *setup.Version;
  for (auto& [name, value] : want.Strings) {
    if (name == "OriginalFilename") value = "Zoo-2.5-Setup.exe";
  }
  // Moves OriginalFilename to the end and keeps the order of the others. It is sixth of nine;
  // after the rotation ProductName, Comments and ProductVersion each move up one place. The
  // borrowed fields come first in the installer, and the field that pack adds follows them.
  std::rotate(std::find_if(want.Strings.begin(), want.Strings.end(),
                           [](const auto& f) { return f.first == "OriginalFilename"; }),
              std::find_if(want.Strings.begin(), want.Strings.end(),
                           [](const auto& f) { return f.first == "OriginalFilename"; }) +
                  1,
              want.Strings.end());
  EXPECT_EQ(*shown.Version, want);
  EXPECT_NE(r.out.find("identity: icon of 2 images (setup program)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  ProductName \"Zoo\" (setup program)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  OriginalFilename \"Zoo-2.5-Setup.exe\" (default)\n"), std::string::npos) << r.out;
  // info tells the same from the installer alone, the setup program inside it read back.
  const ProgramResult shownByInfo = Wexo({"info", dir.File("Zoo-2.5-Setup.exe")});
  // Each line is searched for from the start of the output, so their order does not matter here.
  // The blanks do: info pads the names to a column, unlike the report of pack.
  for (const char* line : {"  ProductName         \"Zoo\" (setup program)\n",
                           "  OriginalFilename    \"Zoo-2.5-Setup.exe\" (default)\n",
                           "Stub icon             2 images (setup program)\n"}) {
    EXPECT_NE(shownByInfo.out.find(line), std::string::npos) << line << shownByInfo.out;
  }
}

// The folder form borrows from the program it starts only what belongs to the product: the icon,
// the company, product and copyright, the product version; the title fills in the description.
TEST(IdentityTest, AProgramLendsItsProductFactsOnly) {
  const TempDir dir;
  const Bytes ico = WriteTestIcon({{16, false, 7}});
  const std::string program = dir.Write("zoo.exe", SetupProgramWithIdentity(ico));
  // Calls the cli functions directly, so the borrowed layer can be looked at before the title and
  // the file name are merged in.
  const cli::IdentityLayer lent =
      cli::BorrowIdentity(program, cli::Borrow::kProductFacts, cli::IdentityOrigin::kProgram);
  // Four of the program's nine strings. FileDescription, FileVersion, InternalName,
  // OriginalFilename and Comments describe that one file and must stay behind.
  const std::vector<std::pair<std::string, std::string>> facts = {
      {"CompanyName", "Fabrikam \"Zoo\" GmbH"},
      {"LegalCopyright", "\xC2\xA9 2026 Fabrikam\r\nAll rights reserved"},
      {"ProductName", "Zoo"},
      {"ProductVersion", "2.5"}};
  EXPECT_EQ(lent.Version.Strings, facts);
  ASSERT_TRUE(lent.Icon);
  EXPECT_TRUE(pack::SameIcon(*lent.Icon, pack::ReadIconFile(ico)));
  const cli::ResolvedIdentity resolved = cli::ResolveIdentity({lent}, "Zoo 2.5", "Zoo Setup.exe");
  const pack::VersionInfo& v = *resolved.Identity.Version;
  EXPECT_EQ(v.String("FileDescription"), "Zoo 2.5");
  EXPECT_EQ(v.String("OriginalFilename"), "Zoo Setup.exe");
  EXPECT_EQ(v.FileVersion, (pack::VersionNumber{2, 5, 0, 0}));
  // The program has FileOs 4, but the fixed field goes back to its default; the language next is
  // kept, because the borrowed texts are written in it.
  EXPECT_EQ(v.FileOs, pack::VersionInfo{}.FileOs);
  EXPECT_EQ(v.Language, 0x0407);
  // A file that is no program lends nothing.
  const std::string text = dir.Write("readme.txt", AsBytes(std::string("MZ, but no program")));
  const cli::IdentityLayer none =
      cli::BorrowIdentity(text, cli::Borrow::kProductFacts, cli::IdentityOrigin::kProgram);
  EXPECT_TRUE(none.Version.Empty() && !none.Icon);
}

// A folder installer's setup program is the stock one, whose face is Wexo's: the program named for
// the Start menu lends its product facts and its icon instead, and they become the folder's facts.
TEST(IdentityTest, AFolderInstallerShowsTheStartMenuProgramsProductFacts) {
  const TempDir dir;
  PackFiles in = PackFiles::Write(dir);
  in.stub = dir.Write("stub.exe", BareStub());
  pack::InstallerIdentity stock;
  // Neither string may show in the installer, although the stock program is passed as --setup and
  // would lend both in the plain form.
  stock.Version.emplace().Strings = {{"FileDescription", "Wexo setup"},
                                     {"OriginalFilename", "wexo-setup.exe"}};
  Bytes setup = pack::ApplyIdentity(WriteMinimalPe32Image(), stock);
  pack::AppendBytes(setup, PatternBytes(20000));
  in.setup = dir.Write("setup.exe", setup);
  const Bytes ico = WriteTestIcon({{16, false, 7}, {32, true, 8}});
  std::filesystem::create_directories(dir.File("app/bin"));
  dir.Write("app/bin/zoo.exe", SetupProgramWithIdentity(ico));
  dir.Write("app/readme.txt", AsBytes(std::string("Zoo")));
  // The title Zoo 2.5 differs from the product name Zoo, so the result shows which of them filled
  // a field. The path after --start-menu is relative to the folder given with --files.
  const ProgramResult r =
      Wexo({"pack", "--stub", in.stub, "--setup", in.setup, "--title", "Zoo 2.5", "--files", dir.File("app"),
            "--start-menu", "bin/zoo.exe", "-o", dir.File("Zoo Setup.exe")});
  ASSERT_EQ(r.status, 0) << r.err;
  const pack::InstallerIdentity shown = ShownBy(dir.File("Zoo Setup.exe"));
  ASSERT_TRUE(shown.Icon && shown.Version);
  EXPECT_TRUE(pack::SameIcon(*shown.Icon, pack::ReadIconFile(ico)));
  const std::vector<std::pair<std::string, std::string>> want = {
      {"CompanyName", "Fabrikam \"Zoo\" GmbH"},
      {"FileDescription", "Zoo 2.5"},
      {"LegalCopyright", "\xC2\xA9 2026 Fabrikam\r\nAll rights reserved"},
      {"OriginalFilename", "Zoo Setup.exe"},
      {"ProductName", "Zoo"},
      {"ProductVersion", "2.5"}};
  EXPECT_EQ(shown.Version->Strings, want);
  EXPECT_EQ(shown.Version->FileVersion, (pack::VersionNumber{2, 5, 0, 0}));
  EXPECT_NE(r.out.find("  ProductName \"Zoo\" (program)\n"), std::string::npos) << r.out;
  const ProgramResult listed = Wexo({"info", dir.File("Zoo Setup.exe")});
  EXPECT_NE(listed.out.find("Fabrikam \"Zoo\" GmbH"), std::string::npos) << listed.out;
}

// extract --all writes the icon and every version field; the project packs back to the same bytes,
// with the extracted stub and with the bare one, and an option changes only its own field.
TEST(IdentityTest, TheExtractedProjectKeepsIconAndVersionByteForByte) {
  const Bytes ico = WriteTestIcon({{16, false, 7}, {32, true, 8}});
  // One case for each source of the fields: options, the setup program, the title. The project
  // must bring them back whatever their source was.
  const struct {
    const char* name;
    std::vector<std::string> options;
    std::optional<Bytes> setupProgram;
  } kCases[] = {{"given by options", kVersionOptions, std::nullopt},
                {"the setup program's", {"--quiet"}, SetupProgramWithIdentity(ico)},
                {"the title's", {"--quiet"}, std::nullopt}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Packed p(c.options, c.setupProgram);
    const std::string all = p.dir.File("all");
    const ProgramResult extracted = Wexo({"extract", p.out, "--all", all});
    ASSERT_EQ(extracted.status, 0) << extracted.err;
    const pack::InstallerIdentity original = ShownBy(p.out);
    EXPECT_TRUE(pack::SameIcon(pack::ReadIconFile(ReadBytes(all + "/icon.ico")), *original.Icon));
    // Read only to be printed when a repack fails.
    const std::string project = ReadFile(all + "/installer.wexo");
    // The first round gives no --stub, so the stub comes from the project; the second puts the
    // bare stub in its place, and then the identity can come only from what the project file and
    // icon.ico say.
    for (const std::string& stub : {std::string(), p.in.stub}) {
      SCOPED_TRACE(stub);
      std::vector<std::string> again = {"pack", "--project", all + "/installer.wexo", "-o",
                                        p.dir.File("again.exe")};
      if (!stub.empty()) again.insert(again.end(), {"--stub", stub});
      const ProgramResult repacked = Wexo(again);
      ASSERT_EQ(repacked.status, 0) << repacked.err << project;
      EXPECT_TRUE(ReadFile(p.dir.File("again.exe")) == ReadFile(p.out)) << project;
    }
    const ProgramResult changed = Wexo({"pack", "--project", all + "/installer.wexo", "--file-version",
                                        "3.2.0.46", "-o", p.dir.File("changed.exe")});
    ASSERT_EQ(changed.status, 0) << changed.err;
    const pack::InstallerIdentity shown = ShownBy(p.dir.File("changed.exe"));
    EXPECT_TRUE(pack::SameIcon(*shown.Icon, *original.Icon));
    pack::VersionInfo want = *original.Version;
    want.FileVersion = {3, 2, 0, 46};
    const auto field = std::find_if(want.Strings.begin(), want.Strings.end(),
                                    [](const auto& f) { return f.first == "FileVersion"; });
    if (field != want.Strings.end()) {
      field->second = "3.2.0.46";
    } else {
      want.Strings.emplace_back("FileVersion", "3.2.0.46");  // new fields follow the ones kept
    }
    EXPECT_EQ(*shown.Version, want);
  }
}

TEST(IdentityTest, IconsAndVersionsItCannotTakeAreRefusedWithTheReason) {
  const TempDir dir;
  PackFiles in = PackFiles::Write(dir);
  in.stub = dir.Write("stub.exe", WriteMinimalPe32Image());
  const Bytes ico = WriteTestIcon({{16, false}, {32, true}});
  Bytes pastEnd = ico;
  // An .ico file has a header of 6 bytes and 16 bytes for each image, with the image's offset at
  // byte 12 of its entry. So 6 + 16 + 12 = 34 is the offset field of the second image; its size
  // field stays right.
  StoreU32LE(pastEnd.data() + 6 + 16 + 12,
             static_cast<std::uint32_t>(ico.size()));  // image 2 starts at the end
  const std::string icon = dir.File("app.ico");
  const struct {
    const char* name;
    Bytes ico;
    std::vector<std::string> options;
    // In the table 3 stands with a file that cannot be used and 2 with a command line that is
    // wrong.
    int status;
    // Part of the error text. For the truncated icon the 38 bytes are 6 + 2 * 16, and the test
    // keeps 20 of them.
    std::string message;
  } kCases[] = {
      {"truncated .ico",
       Bytes(ico.begin(), ico.begin() + 20),
       {"--icon", icon},
       3,
       icon + ": not a sound .ico file: the file is cut short: its directory of 2 images needs 38 bytes, it "
              "has 20"},
      {"directory past its end",
       pastEnd,
       {"--icon", icon},
       3,
       icon + ": not a sound .ico file: image 2 lies past the end of the file (" +
           std::to_string(IconPng(32, 0x40).size()) + " bytes at offset " + std::to_string(ico.size()) +
           " of " + std::to_string(ico.size()) + ")"},
      {"icon for a stub that is no PE program",
       ico,
       {"--icon", icon, "--stub", dir.File("tiny.exe")},
       3,
       dir.File("tiny.exe") + ": cannot take the icon and version resource: it has an MZ header but no PE "
                              "header (an MS-DOS program or "
                              "no program at all)"},
      {"version of words",
       ico,
       {"--file-version", "one.two"},
       2,
       "--file-version one.two is not a version: give one to four numbers of 0 to 65535 with dots, as "
       "1.2.3.4"},
      {"version of five numbers",
       ico,
       {"--product-version", "1.2.3.4.5"},
       2,
       "--product-version 1.2.3.4.5 is not a version: give one to four numbers of 0 to 65535 with dots, as "
       "1.2.3.4"},
      {"unknown version field", ico, {"--product-nam", "Zoo"}, 2, "unknown option --product-nam"},
  };
  dir.Write("tiny.exe", TinyStub());
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, as the cases share the folder and the path app.ico.
    dir.Write("app.ico", c.ico);
    std::vector<std::string> arguments = in.PackArguments(dir.File("out.exe"));
    arguments.insert(arguments.end(), {"--title", "Zoo"});
    // A --stub in the options replaces the path at index 2 and skips its value with the extra step
    // of i; other words are added at the end.
    for (std::size_t i = 0; i < c.options.size(); ++i) {
      if (c.options[i] == "--stub") {
        arguments[2] = c.options[++i];
      } else {
        arguments.push_back(c.options[i]);
      }
    }
    const ProgramResult r = Wexo(arguments);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // A refused pack must leave no output. As the folder is shared, a file left by one case would
    // also fail the cases after it.
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.exe")));
  }
}

}  // namespace
}  // namespace wexo::test
