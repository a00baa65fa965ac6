// An installer packed for all users asks for elevation through its stub's manifest: pack rewrites
// the requested level and nothing else of it, refuses a stub it cannot rewrite, and an extracted
// all-users installer packs again to the same bytes.
#include <filesystem>

#include "pack/execution_level.h"
#include "pack/resource_reader.h"
#include "support/folder_fixture.h"
#include "wexo_fixture.h"

namespace wexo::test {
namespace {

namespace fs = std::filesystem;

// The bytes of the first manifest resource of the installer at path.
std::string ManifestOf(const std::string& path) {
  // The first match ends the search, and an image with no manifest resource gives an empty string.
  // The per-user case whose stub has no manifest relies on that when it compares against its empty
  // expected manifest.
  for (const pack::Resource& r : pack::ReadResources(ReadBytes(path))) {
    if (r.Type == pack::ResourceName::Number(pack::pe::kRtManifest))
      return std::string(r.Data.begin(), r.Data.end());
  }
  return {};
}

// Changes the first occurrence only and hands text back unchanged when from is absent, so a
// pattern that no longer matches passes silently.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(AllUsers, PackRewritesTheManifestLevelAloneAndRefusesAStubItCannotRewrite) {
  const std::string manifest = StubManifest();
  // The cases below are built by replacing this exact text. Without it the replacements would do
  // nothing, and the expected manifests would equal the input.
  ASSERT_NE(manifest.find("level=\"asInvoker\""), std::string::npos);
  // The level inside the comment above the element must not be the one taken.
  const std::string commented = Replaced(
      manifest, "<trustInfo", "<!-- <requestedExecutionLevel level=\"highestAvailable\"/> -->\n  <trustInfo");
  // The whole element has to match, uiAccess included. If it did not, the stub would keep its
  // asInvoker level and the refusal expected of this case would not come.
  const std::string noLevel =
      Replaced(manifest, "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>", "");
  const std::string highest = Replaced(manifest, "\"asInvoker\"", "\"highestAvailable\"");
  const std::string elevate = "level=\"requireAdministrator\"";
  // A filled refusal marks a case that must fail. An empty refusal with an empty manifest is a
  // pack that succeeds on a stub without any manifest, as in the last case.
  const struct {
    const char* name;
    Bytes stub;
    bool allUsers;
    std::string manifest;  // the installer's; empty where pack refuses
    std::string refusal;
  } kCases[] = {
      {"plain pack keeps asInvoker", StubWithManifest(manifest), false, manifest, {}},
      {"--all-users asks for requireAdministrator",
       StubWithManifest(manifest),
       true,
       Replaced(manifest, "level=\"asInvoker\"", elevate),
       {}},
      {"a commented element is passed by",
       StubWithManifest(commented),
       true,
       Replaced(commented, "level=\"asInvoker\"", elevate),
       {}},
      {"a stub already asking for elevation stays",
       StubWithManifest(Replaced(manifest, "level=\"asInvoker\"", elevate)),
       true,
       Replaced(manifest, "level=\"asInvoker\"", elevate),
       {}},
      {"a stub without a manifest", WriteMinimalPe32Image(true), true, {}, "has no application manifest"},
      {"a manifest without a level",
       StubWithManifest(noLevel),
       true,
       {},
       "has no requestedExecutionLevel level"},
      {"a manifest asking for another level",
       StubWithManifest(highest),
       true,
       {},
       "requests level \"highestAvailable\", not asInvoker"},
      {"a stub without a manifest packs per user", WriteMinimalPe32Image(true), false, {}, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each case, so that an out.exe from an earlier success cannot upset the
    // check that a refusal leaves no output.
    const TempDir dir;
    const fs::path folder = dir.Path() / "app";
    PutFile(folder / "program.exe", PackFiles::SetupProgram(5000));
    PackFiles in = PackFiles::Write(dir);
    in.stub = dir.Write("stub.exe", c.stub);
    const std::string out = dir.File("out.exe");
    std::vector<std::string> arguments = in.PackArguments(out);
    arguments.insert(arguments.end(), {"--title", "T", "--files", folder.string(), "--quiet"});
    if (c.allUsers) arguments.push_back("--all-users");
    const ProgramResult r = Wexo(arguments);
    if (!c.refusal.empty()) {
      EXPECT_EQ(r.status, 3) << r.err;
      // The message has to open with the stub's path as it was passed; the reason that follows is
      // matched separately.
      EXPECT_NE(r.err.find(in.stub + ": the stub cannot be packed for all users: "), std::string::npos)
          << r.err;
      EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
      EXPECT_FALSE(fs::exists(out));
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    // Comparing the whole text, not just the level, is what shows that nothing else in the
    // manifest moved.
    EXPECT_EQ(ManifestOf(out), c.manifest);
    EXPECT_EQ(Wexo({"verify", out, "--quiet"}).status, 0)
        << "the checksum and digests cover the rewritten stub";
    // The level info should report. An empty manifest gives an empty level, which the table words
    // as "none (no manifest names one)" and the JSON as a bare null; a per-user pack of the plain
    // manifest gives asInvoker, quoted in the JSON.
    const std::string level = c.manifest.empty() ? "" : (c.allUsers ? "requireAdministrator" : "asInvoker");
    const ProgramResult table = Wexo({"info", out});
    // The newlines on both sides tie the match to one complete line, so a longer value that merely
    // starts with the level fails.
    EXPECT_NE(table.out.find("\nRequested level       " +
                             (level.empty() ? "none (no manifest names one)" : level) + "\n"),
              std::string::npos)
        << table.out;
    const ProgramResult json = Wexo({"info", "--json", out});
    EXPECT_NE(json.out.find("\"requestedLevel\": " + (level.empty() ? "null" : "\"" + level + "\"")),
              std::string::npos)
        << json.out;
  }
}

TEST(AllUsers, AnExtractedAllUsersInstallerPacksAgainToTheSameBytes) {
  const TempDir dir;
  const fs::path folder = dir.Path() / "app";
  PutFile(folder / "bin" / "program.exe", PackFiles::SetupProgram(20000));
  PackFiles in = PackFiles::Write(dir);
  // The stub starts at asInvoker, so the first pack rewrites it and the extracted stub already
  // asks for requireAdministrator. The second pack must leave that level alone for the bytes to
  // agree.
  in.stub = dir.Write("stub.exe", StubWithManifest(StubManifest()));
  const std::string out = dir.File("out.exe");
  std::vector<std::string> arguments = in.PackArguments(out);
  arguments.insert(arguments.end(), {"--title", "T", "--files", folder.string(), "--all-users", "--quiet"});
  ASSERT_EQ(Wexo(arguments).status, 0);
  ASSERT_EQ(Wexo({"extract", out, "--all", dir.File("all")}).status, 0);
  const std::string project = ReadFile(dir.File("all/installer.wexo"));
  // The second pack gets no --all-users option, so the setting has to travel in this project line.
  EXPECT_NE(project.find("AllUsers=1\n"), std::string::npos) << project;
  ProgramResult r =
      Wexo({"pack", "--project", dir.File("all/installer.wexo"), "-o", dir.File("again.exe"), "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ReadBytes(dir.File("again.exe")), ReadBytes(out));
  // Put per user, the extracted stub keeps the level it was given: pack only ever raises it.
  r = Wexo({"pack", "--project", dir.File("all/installer.wexo"), "--all-users=no", "-o",
            dir.File("per-user.exe"), "--quiet"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(ManifestOf(dir.File("per-user.exe")).find("level=\"requireAdministrator\""), std::string::npos);
}

}  // namespace
}  // namespace wexo::test
