// wexo pack --files, list, verify and extract --files: the folder comes back byte for byte and the
// installer again from what extract --all wrote; each damaged region is found naming the file, and
// a damaged or interrupted extract leaves nothing.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <random>
#include <thread>

#include "support/folder_fixture.h"
#include "wexo_fixture.h"

namespace wexo::test {
namespace {

namespace fs = std::filesystem;

// Every file and folder under root with its bytes, for comparing two trees.
std::map<std::string, std::optional<Bytes>> Tree(const fs::path& root) {
  // A folder maps to nullopt and a file to its bytes, so an empty file and an empty folder of the
  // same name still differ. Keys are relative to root, which lets trees in two places compare
  // equal; permissions and times are not compared here.
  std::map<std::string, std::optional<Bytes>> tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    if (entry.is_directory())
      tree[name] = std::nullopt;
    else
      tree[name] = ReadBytes(entry.path().string());
  }
  return tree;
}

// What one run of pack gives a test: installer is the path it was told to write, not the bytes,
// inputs are the files it was fed, and result holds its exit status and output.
struct Packed {
  std::string installer;
  PackFiles inputs;
  ProgramResult result;
};

// Packs folder with the test inputs (quietly unless told otherwise); extra arguments go behind.
Packed PackFolderWithTool(const TempDir& dir, const fs::path& folder, std::vector<std::string> extra = {},
                          bool quiet = true) {
  // The output name is fixed, so two calls with the same dir write to the same out.exe; a test
  // that packs in a loop takes a new TempDir each time round.
  Packed packed{dir.File("out.exe"), PackFiles::Write(dir), {}};
  // A PE stub, which takes a version resource, with the manifest an installer for all users rewrites.
  packed.inputs.stub = dir.Write("stub.exe", StubWithManifest(StubManifest()));
  // The command line is built only after the stub has been replaced above, so that it can name the
  // new one.
  std::vector<std::string> arguments = packed.inputs.PackArguments(packed.installer);
  arguments.insert(arguments.end(), {"--title", "Sample 1.0", "--files", folder.string()});
  if (quiet) arguments.push_back("--quiet");
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  packed.result = Wexo(arguments);
  // ASSERT_EQ returns without a value and cannot stand in a function that returns one. A failed
  // pack is therefore only recorded here, and the caller goes on with an installer that may not
  // exist.
  EXPECT_EQ(packed.result.status, 0) << packed.result.err;
  return packed;
}

// The application id that info --json reports.
std::string AppIdOf(const std::string& installer) {
  const ProgramResult r = Wexo({"info", "--json", installer});
  // The key is matched as text with its quotes and the one space after the colon, so a change in
  // how info lays out its JSON breaks this helper.
  const std::string key = "\"appId\": \"";
  const std::size_t at = r.out.find(key);
  // Without the key the whole output is returned: it cannot equal an id, so the caller's
  // comparison fails and prints what the tool really said.
  if (at == std::string::npos) return r.out;
  const std::size_t start = at + key.size();
  return r.out.substr(start, r.out.find('"', start) - start);
}

// Five files in four folders, the empty one included; the tests look for these numbers in the
// output of verify and info, so a file added here changes them. Between them the entries cover
// non-ASCII names, a file of no bytes, a folder with nothing in it and a read-only file.
void MakeSampleFolder(const fs::path& d) {
  PutFile(d / "bin" / "program.exe", PackFiles::SetupProgram(300000));
  // 999 bytes more than one piece, so that the file cannot fit into a single piece.
  PutFile(d / "bin" / "noise.dat", RandomBytes(WEXO_PIECE_SIZE + 999, 4));
  PutFile(d / "Документы" / "читать.txt", "текст");
  PutFile(d / "文档" / "说明.txt", "说明");
  PutFile(d / "empty.txt", "");
  fs::create_directories(d / "empty folder");
  // Write permission goes last, after the file has been created, and for owner, group and others
  // alike; list then shows the entry as read-only.
  fs::permissions(d / "empty.txt", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
}

// One installer goes through verify, extract --files, extract --all and a second pack. The last
// step compares whole files, so anything extract --all failed to record, or pack took from the
// clock or from chance, would show as a difference.
TEST(FilesCommand, ExtractGivesTheFolderBackAndExtractAllPacksToTheSameInstaller) {
  const TempDir dir;
  const fs::path folder = dir.Path() / "app";
  MakeSampleFolder(folder);
  // The Start menu program is given with a forward slash and is expected in the project below with
  // a backslash, the form the manifest's paths have.
  const Packed packed = PackFolderWithTool(
      dir, folder, {"--start-menu", "bin/program.exe", "--all-users", "--compression", "max"});

  ProgramResult r = Wexo({"verify", packed.installer});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("5 files"), std::string::npos) << r.out;

  r = Wexo({"extract", packed.installer, "--files", dir.File("back")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Tree(dir.Path() / "back"), Tree(folder));
  // Tree compares names and bytes only, so the read-only state and, below, the write time need
  // checks of their own.
  EXPECT_EQ(fs::status(dir.Path() / "back" / "empty.txt").permissions() & fs::perms::owner_write,
            fs::perms::none);
  // The manifest keeps the time in 100 ns steps.
  const auto steps = [](const fs::path& p) {
    // Dividing drops what a 100 ns step cannot hold: 123456789 ns becomes 1234567 steps on both
    // sides, so the 89 ns lost in packing do not fail the test.
    return std::chrono::file_clock::to_sys(fs::last_write_time(p)).time_since_epoch().count() / 100;
  };
  EXPECT_EQ(steps(dir.Path() / "back" / "bin" / "noise.dat"), steps(folder / "bin" / "noise.dat"));

  r = Wexo({"extract", packed.installer, "--all", dir.File("all")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string project = ReadFile(dir.File("all/installer.wexo"));
  // The project names the extracted folder by a relative path, and for a folder installer no
  // installation-data.bin may appear beside it.
  EXPECT_NE(project.find("Files=files\n"), std::string::npos) << project;
  EXPECT_NE(project.find("AppId={"), std::string::npos) << project;
  EXPECT_NE(project.find("StartMenu=bin\\program.exe\n"), std::string::npos) << project;
  EXPECT_NE(project.find("AllUsers=1\n"), std::string::npos) << project;
  EXPECT_NE(project.find("Compression=max\n"), std::string::npos) << project;
  EXPECT_FALSE(fs::exists(dir.Path() / "all" / "installation-data.bin"));
  r = Wexo({"pack", "--project", dir.File("all/installer.wexo"), "-o", dir.File("again.exe"), "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
  // Equality of every byte is asked for, not just of the contents; the application id, the
  // compression level and the file times all have to survive the way through the project.
  EXPECT_EQ(ReadBytes(dir.File("again.exe")), ReadBytes(packed.installer));

  // The folder back is still there from the first extraction, which is what this second run has to
  // trip over.
  r = Wexo({"extract", packed.installer, "--files", dir.File("back")});
  EXPECT_EQ(r.status, 3) << "an existing folder is never written into";
}

// The setup program's pages and registrations: what the options say reaches the manifest, comes
// back from extract --all as project lines (the license as a file beside them) and packs again to
// the same bytes.
TEST(FilesCommand, TheSetupOptionsGoIntoTheManifestAndComeBackFromExtractAll) {
  const TempDir dir;
  const fs::path folder = dir.Path() / "app";
  MakeSampleFolder(folder);
  PutFile(folder / "bin" / "tool.exe", "tool");
  const std::string license = dir.File("license.txt");
  // The file has 23 bytes: a byte order mark of 3, then 7 for the first line with its CR LF and 13
  // for the second, whose last letter takes two. Info is expected to report 20, the text without
  // the mark.
  PutFile(license, "\xEF\xBB\xBFTerms\r\nLine two, \xC3\xA4\n");
  // The options mix the accepted spellings: either slash, a shortcut with and without a name of
  // its own, an extension with and without its dot. The bare smp has no ProgId, and the one
  // expected for it, Sample10.smp, is the title Sample 1.0 without space and dot, followed by the
  // extension. The description of .sdoc holds a comma itself, so only the first comma may separate
  // it from the ProgId.
  const Packed packed =
      PackFolderWithTool(dir, folder,
                         {"--start-menu", "bin/program.exe", "--start-menu", "bin\\tool.exe=Sample Tool",
                          "--desktop-shortcut", "--license", license, "--scope", "either", "--url",
                          "https://example.com/sample", "--help-url", "https://example.com/help",
                          "--associate", "smp", "--associate", ".sdoc=Sample.Document,Sample, a document"});
  ProgramResult r = Wexo({"verify", packed.installer});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  r = Wexo({"info", packed.installer});
  for (const char* line : {"(for the current user or all users, as the user chooses)\n",
                           "Start menu:           bin\\tool.exe as Sample Tool\n",
                           "Desktop shortcut:     offered", "License:              20 bytes of text",
                           "File type:            .sdoc (Sample.Document, Sample, a document)",
                           "URLInfoAbout:         https://example.com/sample\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << " is not in\n" << r.out;
  r = Wexo({"extract", packed.installer, "--all", dir.File("all")});
  ASSERT_EQ(r.status, 0) << r.err;
  // Here the options are expected in their full form, such as .smp with its dot and ProgId, so the
  // second pack has nothing left to derive.
  const std::string project = ReadFile(dir.File("all/installer.wexo"));
  for (const char* line :
       {"StartMenu=bin\\program.exe\n", "StartMenu=bin\\tool.exe=Sample Tool\n", "DesktopShortcut=1\n",
        "Scope=either\n", "License=license.txt\n", "Url=https://example.com/sample\n",
        "HelpUrl=https://example.com/help\n", "Associate=.smp=Sample10.smp\n",
        "Associate=.sdoc=Sample.Document,Sample, a document\n"})
    EXPECT_NE(project.find(line), std::string::npos) << line << " is not in\n" << project;
  // The byte order mark is no part of the license.
  EXPECT_EQ(ReadFile(dir.File("all/license.txt")), "Terms\r\nLine two, \xC3\xA4\n");
  r = Wexo({"pack", "--project", dir.File("all/installer.wexo"), "-o", dir.File("again.exe"), "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(dir.File("again.exe")), ReadBytes(packed.installer));
}

// Each case must fail with a message that names the option at fault and must leave no installer.
// The exit status is only required not to be 0.
TEST(FilesCommand, PackRefusesSetupOptionsTheSetupProgramCouldNotCarryOut) {
  const TempDir dir;
  const fs::path folder = dir.Path() / "app";
  PutFile(folder / "app.exe", "x");
  const std::string utf16 = dir.File("utf16.txt");
  // The length 6 is needed because the text holds NUL bytes: without it the string would end after
  // the T, and the file would have no NUL for pack to refuse.
  PutFile(utf16, std::string("\xFF\xFET\0e\0", 6));
  // The last column is a piece of the expected message, not all of it. Among the cases, txt and
  // TXT count as one extension, since Windows ignores case there; other.exe is refused because the
  // folder holds only app.exe; and --all-users contradicts --scope user although each is valid
  // alone.
  const struct {
    std::vector<std::string> options;
    const char* says;
  } cases[] = {
      {{"--desktop-shortcut"}, "--desktop-shortcut needs --start-menu"},
      {{"--associate", "txt"}, "--associate needs --start-menu"},
      {{"--start-menu", "app.exe", "--associate", ".t xt"}, "extension \".t xt\" is not a dot and"},
      {{"--start-menu", "app.exe", "--associate", "txt=9Bad"}, "ProgId \"9Bad\" is not up to 39"},
      {{"--start-menu", "app.exe", "--associate", "txt", "--associate", "TXT"},
       "--associate .TXT is given twice"},
      {{"--url", "example.com"}, "--url example.com does not begin with http:// or https://"},
      {{"--scope", "everyone"}, "--scope everyone is not known"},
      {{"--scope", "user", "--all-users"}, "which --scope user says otherwise"},
      {{"--start-menu", "app.exe", "--start-menu", "other.exe=Other"}, "other.exe"},
      {{"--start-menu", "app.exe=A/B"}, "is not one name Windows can give a file"},
      {{"--license", utf16}, "holds a NUL byte"},
  };
  for (const auto& c : cases) {
    // All cases share one dir and one output path. An out.exe left by one case would stay and fail
    // the check in the cases after it too, so look at the first failure.
    const PackFiles inputs = PackFiles::Write(dir);
    std::vector<std::string> arguments = inputs.PackArguments(dir.File("out.exe"));
    arguments.insert(arguments.end(), {"--title", "T", "--files", folder.string()});
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProgramResult r = Wexo(arguments);
    EXPECT_NE(r.status, 0) << c.says;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.Path() / "out.exe")) << c.says;
  }
}

// Every level's installer gives a project that packs it again to the same bytes.
TEST(FilesCommand, ExtractAllKeepsEachLevel) {
  const TempDir dir;
  const fs::path folder = dir.Path() / "app";
  PutFile(folder / "bin" / "program.exe", PackFiles::SetupProgram(20000));
  PutFile(folder / "readme.txt", PatternBytes(30000, 2));
  for (const char* level : {"default", "max", "zstd", "deflate"}) {
    SCOPED_TRACE(level);
    // A TempDir for each level, because out.exe, all and again.exe have the same names every time
    // and extract does not write into a folder that exists.
    const TempDir each;
    const Packed packed = PackFolderWithTool(each, folder, {"--compression", level});
    const ProgramResult r = Wexo({"extract", packed.installer, "--all", each.File("all")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string project = ReadFile(each.File("all/installer.wexo"));
    // The default level is expected to leave no Compression line at all, while the other three
    // must be named; so the flag has to be false for default and true for the rest.
    const bool named = project.find(std::string("Compression=") + level + "\n") != std::string::npos;
    EXPECT_EQ(named, std::string(level) != "default") << project;
    const ProgramResult again =
        Wexo({"pack", "--project", each.File("all/installer.wexo"), "-o", each.File("again.exe"), "--quiet"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(ReadBytes(each.File("again.exe")), ReadBytes(packed.installer));
  }
}

TEST(FilesCommand, ListAndInfoShowTheEntriesAndTheProductFacts) {
  const TempDir dir;
  const fs::path folder = dir.Path() / "app";
  MakeSampleFolder(folder);
  const Packed packed = PackFolderWithTool(dir, folder,
                                           {"--product-name", "Sample App", "--company-name", "Sample Corp",
                                            "--product-version", "2.5", "--folder-name", "Sample"});
  ProgramResult r = Wexo({"list", packed.installer});
  ASSERT_EQ(r.status, 0) << r.err;
  // The column widths are part of what is matched: this row is a folder, the next one the
  // read-only empty file, and both show a size of 0.
  EXPECT_NE(r.out.find("d--            0 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("-r-            0 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" bin\\noise.dat\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(std::to_string(WEXO_PIECE_SIZE + 999) + " "), std::string::npos) << r.out;
  r = Wexo({"list", "--json", packed.installer});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("{\"path\": \"empty.txt\", \"kind\": \"file\", \"size\": 0, \"readOnly\": true"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\"sha256\": \"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\""),
            std::string::npos)
      << r.out;
  r = Wexo({"info", packed.installer});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("5 files in 4 folders"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Sample App 2.5 by Sample Corp"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Installs into:        Sample (for the current user)"), std::string::npos) << r.out;
  // No id was given, so info must show the one derived from the company and product names, in that
  // order.
  EXPECT_NE(r.out.find(pack::DefaultAppId("Sample Corp", "Sample App")), std::string::npos) << r.out;
  r = Wexo({"info", "--json", packed.installer});
  EXPECT_NE(r.out.find("\"folder\": {\"files\": 5"), std::string::npos) << r.out;
  // The stub alone is a program with no installer's folder in it, and list has to fail on it
  // instead of showing an empty list.
  r = Wexo({"list", packed.inputs.stub});
  EXPECT_NE(r.status, 0);
}

// One bit is changed in each region in turn. Verify has to notice, extract has to end with the
// same status, and neither the output folder nor a temporary one may remain.
TEST(FilesCommand, EachDamagedRegionIsFoundByVerifyAndExtractWritesNothing) {
  const TempDir dir;
  const fs::path folder = dir.Path() / "app";
  PutFile(folder / "first.txt", "the first file");
  PutFile(folder / "second.bin", PatternBytes(WEXO_PIECE_SIZE + 300000, 5));  // a run of its own
  // Deflated pieces, the layout in which a byte belongs to one file's run.
  const PackedFolder clean = PackFolder(folder, SampleProduct(), {}, 0, {}, pack::Compression::kDeflate);
  // Where the run of second.bin begins in the installer: the start of the data plus the entry's
  // offset within it. Entries follow the manifest's order, so index 1 is second.bin, after
  // first.txt.
  const std::size_t second =
      static_cast<std::size_t>(clean.Layout.Index.DiskDataOffset) + clean.Entries[1].DataOffset;
  struct Damage {
    const char* region;
    Bytes installer;
    bool namesFile;
  };
  std::vector<Damage> damages;
  // Works on a copy, so each damage stands alone and the clean installer stays as it was for the
  // next one.
  const auto flipped = [&](std::size_t at) {
    Bytes file = clean.Installer;
    file[at] ^= 0x04;
    return file;
  };
  // The run starts with a piece header: offset 1 falls inside it, and offset 100 in the next case
  // falls into the data behind it.
  damages.push_back({"piece header", flipped(second + 1), true});
  damages.push_back({"piece data", flipped(second + 100), true});
  // A byte shortly before the index belongs to the manifest and not to one file's data, so no file
  // name is expected in the output.
  damages.push_back(
      {"manifest", flipped(static_cast<std::size_t>(MarkerOf(clean.Installer).IndexOffset) - 20), false});
  // The callback changes the stored SHA-256 while the installer is being packed. The file's data
  // is left intact and can be read without error; only comparing its digest with the manifest's
  // reveals the damage.
  damages.push_back({"digest",
                     PackFolder(
                         folder, SampleProduct(),
                         [](Bytes& m) { m[ManifestEntryOffset(m, "second.bin") + WEXO_ENTRY_SHA256] ^= 1; },
                         0, {}, pack::Compression::kDeflate)
                         .Installer,
                     true});
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.region);
    const std::string path = dir.Write("damaged.exe", d.installer);
    ProgramResult r = Wexo({"verify", path});
    EXPECT_TRUE(r.status == 4 || r.status == 1) << r.status << r.out << r.err;
    if (d.namesFile) {
      EXPECT_EQ(r.status, 4);
      EXPECT_NE(r.out.find("second.bin"), std::string::npos) << r.out;
    }
    // Kept because r is used again: extract has to end with the status verify gave for the same
    // damage, whichever of the two allowed it was.
    const int verified = r.status;
    // extract --files exits at the level verify gives: 4 for what only the setup program reads.
    r = Wexo({"extract", path, "--files", dir.File("out")});
    EXPECT_EQ(r.status, verified) << r.out << r.err;
    if (d.namesFile) {
      EXPECT_NE(r.err.find("second.bin"), std::string::npos) << r.err;
    }
    EXPECT_FALSE(fs::exists(dir.Path() / "out"));
    // Extraction works in a temporary folder beside the target, named after it with a leading dot,
    // so a check for out alone would miss one left behind.
    for (const auto& entry : fs::directory_iterator(dir.Path()))
      EXPECT_EQ(entry.path().filename().string().find(".out.wexo-"), std::string::npos) << entry.path();
  }
}

TEST(FilesCommand, VerifyNamesTheFirstDamagedFileInTheManifestThoughItsRunComesLaterInTheData) {
  // a.txt and c.txt share the first run, b.bin has the second; the bytes do not compress, so each
  // run is stored and a byte of it is one file's.
  const TempDir dir;
  // The folder holds a.txt, b.bin and c.txt in manifest order, but their data lies in the order
  // a.txt, c.txt, b.bin, because b.bin is larger than a piece. Both later files get damaged, and
  // the report must follow the manifest.
  const fs::path folder = dir.Path() / "app";
  PutFile(folder / "a.txt", RandomBytes(1000, 1));
  PutFile(folder / "b.bin", RandomBytes(WEXO_PIECE_SIZE + 10, 2));
  PutFile(folder / "c.txt", RandomBytes(1000, 3));
  const PackedFolder clean = PackFolder(folder, SampleProduct(), {}, 0, {}, pack::Compression::kDeflate);
  // The two assertions make sure the layout is as the test needs it: c.txt, though third in the
  // manifest, is in the run at offset 0, and b.bin comes behind it. If packing grouped files
  // otherwise, the damage below would hit other bytes.
  ASSERT_EQ(clean.Entries[2].DataOffset, 0u);
  ASSERT_GT(clean.Entries[1].DataOffset, 0u);
  Bytes damaged = clean.Installer;
  const auto data = static_cast<std::size_t>(clean.Layout.Index.DiskDataOffset);
  // Byte 77 of b.bin, counted from behind the header of its first piece. The next line goes into
  // the first run, past its header and the 1000 bytes of a.txt, to byte 5 of c.txt.
  damaged[data + clean.Entries[1].DataOffset + WEXO_PIECE_HEADER_SIZE + 77] ^= 0x01;  // b.bin
  damaged[data + WEXO_PIECE_HEADER_SIZE + 1000 + 5] ^= 0x01;                          // c.txt
  const std::string path = dir.Write("damaged.exe", damaged);
  // Repeated so that an answer which depends on timing has several chances to show itself; c.txt
  // must not be named in any run.
  for (int run = 0; run < 5; ++run) {
    const ProgramResult r = Wexo({"verify", path});
    EXPECT_EQ(r.status, 4);
    EXPECT_NE(r.out.find("b.bin"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("c.txt"), std::string::npos) << r.out;
  }
}

TEST(FilesCommand, ACraftedManifestIsRefusedByExtractBeforeAnythingIsWritten) {
  const TempDir dir;
  const fs::path folder = dir.Path() / "app";
  PutFile(folder / "abcdefgh", "x");
  // Each name has exactly eight characters, as abcdefgh has, so it can overwrite that name in
  // place without moving anything else in the manifest. They try a parent folder, a drive, a
  // device path, a colon within a name and an absolute POSIX path.
  for (const char* name : {"..\\abcde", "C:\\abcde", "\\\\?\\abcd", "abc:defg", "/etc/pwd"}) {
    SCOPED_TRACE(name);
    // The folder is packed normally and the callback then writes over the name, which follows the
    // fixed part of its entry. Pack itself would have no such name to refuse, so the reading side
    // is what gets tested.
    const Bytes installer =
        PackFolder(folder, SampleProduct(), [&](Bytes& m) {
          std::copy(name, name + 8,
                    m.begin() + static_cast<std::ptrdiff_t>(ManifestEntryOffset(m, "abcdefgh") +
                                                            WEXO_ENTRY_FIXED_SIZE));
        }).Installer;
    const std::string path = dir.Write("crafted.exe", installer);
    const ProgramResult r = Wexo({"extract", path, "--files", dir.File("out")});
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find("manifest"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir.Path() / "out"));
    EXPECT_EQ(Wexo({"verify", path}).status, 4);
  }
  EXPECT_FALSE(fs::exists(dir.Path().parent_path() / "abcde"));
}

TEST(FilesCommand, PackRefusesWhatWindowsCannotHoldNamingThePathAndNeedsASetupProgram) {
  const TempDir dir;
  const fs::path folder = dir.Path() / "app";
  // The extension does not help: Windows reserves aux as a device name with or without one.
  PutFile(folder / "docs" / "aux.txt", "x");
  const PackFiles inputs = PackFiles::Write(dir);
  std::vector<std::string> arguments = inputs.PackArguments(dir.File("out.exe"));
  arguments.insert(arguments.end(), {"--title", "T", "--files", folder.string()});
  ProgramResult r = Wexo(arguments);
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("docs"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("aux.txt: the name is a device name"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir.Path() / "out.exe"));

  // With the bad name gone, only the arguments are left to object to: --files and
  // --installation-data together end with status 2, where the bad name gave 3.
  fs::remove(folder / "docs" / "aux.txt");
  arguments.push_back("--installation-data");
  arguments.push_back(inputs.installationData);
  r = Wexo(arguments);
  EXPECT_EQ(r.status, 2) << r.err;

  // Stands here and not at the top, so that the checks above also run where the rest is skipped.
  WEXO_SKIP_UNLESS_HOST_BUILD("the installed layout beside the host tool");
  // Written out by hand because PackArguments would pass a setup program, and this command must go
  // without --setup.
  r = Wexo(
      {"pack", "--stub", inputs.stub, "--title", "T", "--files", folder.string(), "-o", dir.File("out.exe")});
  // Until the stock setup program is installed beside the tool, pack says what it needs.
  if (r.status != 0) {
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("give --setup FILE"), std::string::npos) << r.err;
  }
}

// The extraction runs as a process of its own, is frozen with its temporary folder partly filled,
// and then gets the signal. It has to remove that folder and still end by the signal.
TEST(FilesCommand, ASignalDuringExtractLeavesNoFolderBehind) {
  WEXO_SKIP_UNLESS_HOST_BUILD("POSIX signals");
  const TempDir dir;
  const fs::path folder = dir.Path() / "app";
  // Forty files of two pieces each, in bytes that do not compress, give the extraction enough work
  // for the polling loop to catch it midway.
  for (int i = 0; i < 40; ++i)
    PutFile(folder / ("f" + std::to_string(i)), RandomBytes(2 * WEXO_PIECE_SIZE, i));
  const Packed packed = PackFolderWithTool(dir, folder);
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    std::vector<std::string> arguments = {WexoPath(), "extract",       packed.installer,
                                          "--files",  dir.File("out"), "--quiet"};
    std::vector<char*> argv;
    // argv points into the strings of arguments, so that vector must stay alive and unchanged
    // until the process has been spawned. The null pointer behind the last argument ends the list,
    // as posix_spawn requires.
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    // Stopped once its temporary folder holds a file, so that the signal meets the extraction.
    bool met = false;
    // The loop ends in one of two ways: the temporary folder is seen with something in it and the
    // process is stopped, or waitpid reports that the process has already ended, which leaves met
    // false and skips the test.
    while (!met) {
      for (const auto& entry : fs::directory_iterator(dir.Path())) {
        // The folder can be renamed or removed between listing it and looking inside. The error
        // code turns that into "not met yet" where the throwing form would end the test.
        std::error_code error;
        if (entry.path().filename().string().starts_with(".out.wexo-") &&
            !fs::is_empty(entry.path(), error) && !error) {
          ::kill(pid, SIGSTOP);
          // While the process is stopped, SIGINT or SIGTERM stays pending; it is delivered when
          // SIGCONT lets the process run again, so the signal arrives with the folder still
          // incomplete.
          met = true;
        }
      }
      int status = 0;
      if (!met && ::waitpid(pid, &status, WNOHANG) == pid) break;
      if (!met) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ::kill(pid, signal);
    ::kill(pid, SIGCONT);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!met) GTEST_SKIP() << "the extraction was over before it could be met";
    // The process must die of the signal itself. Cleaning up and then exiting with a status of its
    // own would fail here, since a shell could no longer tell that the command was interrupted.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    // The second signal uses the same names, so these checks also show that its run starts clean:
    // a leftover out would be refused, and a leftover temporary folder would be taken for the new
    // run's.
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
      const std::string name = entry.path().filename().string();
      EXPECT_TRUE(name != "out" && !name.starts_with(".out.wexo-")) << name;
    }
  }
}

}  // namespace
// The one command from a build folder: a folder's installer needs no --title, its product names
// it; without either, pack still asks for a title.
TEST(FilesCommand, TheProductNameTitlesAFolderInstallerWithoutATitle) {
  const TempDir dir;
  const fs::path folder = dir.Path() / "app";
  MakeSampleFolder(folder);
  PackFiles inputs = PackFiles::Write(dir);
  inputs.stub = dir.Write("stub.exe", WriteMinimalPe32Image(true));
  // No --title is given, unlike in PackFolderWithTool; the first run must fail for that alone, and
  // the second differs only by --product-name.
  std::vector<std::string> arguments = inputs.PackArguments(dir.File("out.exe"));
  arguments.insert(arguments.end(), {"--files", folder.string(), "--quiet"});
  ProgramResult r = Wexo(arguments);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find("--title is missing"), std::string::npos) << r.err;

  arguments.insert(arguments.end(), {"--product-name", "My App"});
  r = Wexo(arguments);
  ASSERT_EQ(r.status, 0) << r.err;
  r = Wexo({"info", "--json", dir.File("out.exe")});
  EXPECT_NE(r.out.find("\"setupTitle\": \"My App\""), std::string::npos) << r.out;
}

// Renaming the company must not make the next version a second application: the first pack of a
// project writes the id it made into the project, in the file's own line ends, and later packs take
// it from there.
TEST(FilesCommand, AProjectKeepsTheApplicationIdOfItsFirstPackWhenTheCompanyIsRenamed) {
  const TempDir dir;
  MakeSampleFolder(dir.Path() / "app");
  PackFiles inputs = PackFiles::Write(dir);
  inputs.stub = dir.Write("stub.exe", StubWithManifest(StubManifest()));
  const std::string project = dir.File("installer.wexo");
  // CR LF line ends and an unfinished last line are the hard case for adding to the file: pack has
  // to end that line first, or its own text would become part of the company name.
  const std::string lines =
      "Stub=stub.exe\r\nSetup=setup.exe\r\nMessages=messages.txt\r\nFiles=app\r\n"
      "ProductName=Zoo\r\nOutput=out.exe\r\nCompanyName=Fabrikam";  // no line end at the end
  PutFile(project, lines);
  ProgramResult r = Wexo({"pack", "--project", project});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string id = pack::DefaultAppId("Fabrikam", "Zoo");  // as every earlier pack made it
  EXPECT_EQ(AppIdOf(dir.File("out.exe")), id);
  EXPECT_NE(r.out.find("wrote AppId=" + id + " into " + project), std::string::npos) << r.out;
  // An id that is written into the project is kept for later packs, so the warning about ids made
  // from names has no place here.
  EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;
  const Bytes bytes = ReadBytes(project);
  std::string written(bytes.begin(), bytes.end());
  ASSERT_TRUE(written.starts_with(lines + "\r\n#")) << written;
  EXPECT_TRUE(written.ends_with("\r\nAppId=" + id + "\r\n")) << written;
  // The text is known to begin with the original lines, so a line feed is never its first
  // character and at - 1 stays in range.
  for (std::size_t at = written.find('\n'); at != std::string::npos; at = written.find('\n', at + 1))
    EXPECT_EQ(written[at - 1], '\r') << "a bare line end at " << at;

  // 20 is the length of CompanyName=Fabrikam; only that line changes, and the AppId line that pack
  // added stays.
  written.replace(written.find("CompanyName=Fabrikam"), 20, "CompanyName=Fabrikam, Inc.");
  PutFile(project, written);
  r = Wexo({"pack", "--project", project});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(AppIdOf(dir.File("out.exe")), id);
  // Guards the test itself: if both company names gave the same id, the unchanged id above would
  // prove nothing.
  EXPECT_NE(id, pack::DefaultAppId("Fabrikam, Inc.", "Zoo"));
  const Bytes again = ReadBytes(project);
  EXPECT_EQ(std::string(again.begin(), again.end()), written) << "a pinned id is written once";
}

// Without a project the id made from the names is only warned about (the one command still packs),
// and an x64 program for the Start menu in an x86 installer too; a given id or an x86 program is not.
TEST(FilesCommand, PackWarnsOfAnIdMadeFromNamesAndOfAnX64StartMenuProgramInAnX86Installer) {
  // The two warnings are independent: the first depends only on whether --app-id is given, the
  // second only on the program's machine type, 0x14C for x86 or 0x8664 for x64. The four rows are
  // all their combinations.
  const struct {
    const char* name;
    std::uint16_t machine;
    bool appId, idWarning, archWarning;
  } kCases[] = {{"x86 program, id from the names", 0x14C, false, true, false},
                {"x64 program, id from the names", 0x8664, false, true, true},
                {"x64 program, --app-id", 0x8664, true, false, true},
                {"x86 program, --app-id", 0x14C, true, false, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    const fs::path folder = dir.Path() / "app";
    PutFile(folder / "bin" / "app.exe", WriteMinimalPe32Image(false, c.machine));
    std::vector<std::string> extra = {"--product-name", "Zoo",          "--company-name",
                                      "Fabrikam",       "--start-menu", "bin\\app.exe"};
    if (c.appId) extra.insert(extra.end(), {"--app-id", "{11111111-2222-4333-8444-555555555555}"});
    // Packed without --quiet, since the text on stderr is what this test reads.
    const Packed packed = PackFolderWithTool(dir, folder, extra, false);
    const std::string& err = packed.result.err;
    const std::string id = pack::DefaultAppId("Fabrikam", "Zoo");
    // Whether the warning was found is compared with whether it is due, so one that appears
    // without cause fails just as a missing one does.
    EXPECT_EQ(err.find("wexo: warning: the application id " + id +
                       " is made from the company and product names") != std::string::npos,
              c.idWarning)
        << err;
    // A warning has to carry its remedy as well: here the very id to repeat in later packs, and
    // further down the --arch x64 to give.
    if (c.idWarning) {
      EXPECT_NE(err.find("give --app-id " + id + " to every later pack"), std::string::npos) << err;
    }
    EXPECT_EQ(
        err.find("wexo: warning: --start-menu bin\\app.exe is an x64 program, and the installer is x86") !=
            std::string::npos,
        c.archWarning)
        << err;
    if (c.archWarning) {
      EXPECT_NE(err.find("give --arch x64"), std::string::npos) << err;
    }
  }
}

}  // namespace wexo::test
