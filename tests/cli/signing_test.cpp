// Code signing after packing: a throwaway self-signed certificate, Debian's osslsigncode, and both
// it and wexo verify accept the signed installer; a payload behind the signature is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "cli/wexo_fixture.h"
#include "support/icon_writer.h"
#include "support/pe_image_writer.h"

namespace wexo::test {
namespace {

// Packs installers with wexo, signs them with osslsigncode and puts the signed files before both
// verifiers, then looks at how pack treats a --sign-command that works, fails or is malformed.
// SetUp makes a key and a certificate in dir_, and Sign and the tests' own command strings reach
// them through Key() and Certificate(). GoogleTest builds a new fixture object for each test, so
// no file or certificate passes from one to the next. The SignCommandTest cases need no
// certificate and work in a local TempDir, so they also run where openssl or osslsigncode is
// missing.
class SigningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Leaving SetUp by a skip or a failed ASSERT keeps the test body from running, so the tests
    // can count on a usable key and certificate.
    if (!ProgramOnPath("openssl") || !ProgramOnPath("osslsigncode"))
      GTEST_SKIP() << "openssl or osslsigncode missing";
    // -nodes leaves the key without a passphrase, so neither openssl nor a later signing run stops
    // to ask for one.
    const ProgramResult made =
        RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", Key(), "-out",
                    Certificate(), "-days", "2", "-subj", "/CN=Wexo test"});
    ASSERT_EQ(made.status, 0) << made.err;
  }

  std::string Key() const { return dir_.File("key.pem"); }
  std::string Certificate() const { return dir_.File("certificate.pem"); }
  const TempDir& Dir() const { return dir_; }

  // The ASSERT inside returns from Sign alone: after a failed signing the calling test goes on,
  // and its later checks of the output report failures too.
  void Sign(const std::string& in, const std::string& out) const {
    const ProgramResult r =
        RunProgram({"osslsigncode", "sign", "-certs", Certificate(), "-key", Key(), "-in", in, "-out", out});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }

 private:
  TempDir dir_;
};

TEST_F(SigningTest, AnInstallerSignedAfterPackingPassesBothVerifiers) {
  // With an icon and a version resource the stub's image is rewritten; the signature must still hold.
  Dir().Write("app.ico", WriteTestIcon());
  const std::vector<std::string> kIdentities[] = {
      {}, {"--icon", Dir().File("app.ico"), "--product-name", "Zoo", "--file-version", "1.2.3.4"}};
  for (const std::vector<std::string>& identity : kIdentities) {
    // The number of extra arguments tells the rounds apart in a failure message: 0 for the plain
    // stub, 6 for the one with icon, product name and file version.
    SCOPED_TRACE(identity.size());
    PackFiles in = PackFiles::Write(Dir());
    // The stub must be replaced before PackArguments is called, because the argument list is built
    // from the paths that in holds at that moment.
    in.stub = Dir().Write("stub.exe", WriteMinimalPe32Image(true));
    std::vector<std::string> arguments = in.PackArguments(Dir().File("installer.exe"));
    arguments.insert(arguments.end(), {"--title", "Signed", "--installation-data", in.installationData});
    arguments.insert(arguments.end(), identity.begin(), identity.end());
    ASSERT_EQ(Wexo(arguments).status, 0);
    Sign(Dir().File("installer.exe"), Dir().File("signed.exe"));

    // The certificate is self-signed, so it is its own issuer and can be passed as the CA file;
    // without it the chain would end in an unknown root.
    const ProgramResult theirs =
        RunProgram({"osslsigncode", "verify", "-CAfile", Certificate(), Dir().File("signed.exe")});
    EXPECT_EQ(theirs.status, 0) << theirs.out << theirs.err;
    const ProgramResult ours = Wexo({"verify", Dir().File("signed.exe")});
    EXPECT_EQ(ours.status, 0) << ours.out;
    EXPECT_TRUE(ours.out.starts_with("OK\n")) << ours.out;
    // The OK verdict alone would also fit an unsigned installer. This phrase shows that verify
    // found the certificate table and that the payload ends ahead of it.
    EXPECT_NE(ours.out.find(", before the certificate table at offset"), std::string::npos) << ours.out;
    const ProgramResult info = Wexo({"info", "--json", Dir().File("signed.exe")});
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.out.find("\"payloadEndsBefore\": true"), std::string::npos) << info.out;
    // With the signed file gone, the next round cannot pass on the output of this one.
    std::filesystem::remove(Dir().File("signed.exe"));
  }
}

// Every file under folder, by its path below it.
std::vector<std::string> FilesUnder(const std::string& folder) {
  std::vector<std::string> files;
  // The iterator yields directories as well as files, so an empty folder left behind shows up in
  // the list too.
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
    files.push_back(std::filesystem::relative(e.path(), folder).string());
  // Directory iteration has no fixed order; sorting lets two listings be compared with ==.
  std::sort(files.begin(), files.end());
  return files;
}

// pack --sign-command signs the finished installer, from {in} to {out} or in place, with or without
// a shell, into a folder it makes, whose name has blanks and quotes; verify and osslsigncode accept
// the result, and nothing else is left behind.
TEST_F(SigningTest, PackSignsWithTheSignCommandAndVerifiesTheResult) {
  WEXO_SKIP_UNLESS_HOST_BUILD("the sign commands are Linux programs");
  // The two paths go in without quotes, so a blank in the fixture's directory name would split
  // them into several arguments.
  const std::string sign = "osslsigncode sign -certs " + Certificate() + " -key " + Key();
  // The second command uses shell syntax (an assignment, a redirection and &&) and has a
  // placeholder in single quotes, in double quotes and bare, so each path must be quoted to suit
  // its place. The third gets the file as $1, with the word sign as $0, signs into a side file and
  // moves that over the original.
  const struct {
    const char* name;
    std::string command;
    bool folder;  // packs a folder (--files) instead of installation data
  } kCommands[] = {
      {"from {in} to {out}", sign + " -in {in} -out {out}", false},
      {"through a shell, the paths quoted in all three ways",
       "KEY=" + Key() + "; " + sign + " -in '{in}' -out \"{out}\" >/dev/null && test -s {out}", false},
      {"in place", "sh -c '" + sign + " -in \"$1\" -out \"$1.signed\" && mv \"$1.signed\" \"$1\"' sign {}",
       false},
      {"a folder, from {in} to {out}", sign + " -in {in} -out {out}", true},
  };
  for (const auto& c : kCommands) {
    SCOPED_TRACE(c.name);
    // A new directory for each command means that the output folder does not exist yet when pack
    // starts.
    const TempDir dir;
    PackFiles in = PackFiles::Write(dir);
    in.stub = dir.Write("stub.exe", WriteMinimalPe32Image(true));
    const std::string folder = dir.File("it's a \"new\" folder");
    // The file name itself contains {out}. If text already put in for a placeholder were searched
    // again, the whole path would be inserted a second time in the middle of the name.
    const std::string out = folder + "/Zoo {out} Setup.exe";
    std::vector<std::string> arguments = in.PackArguments(out);
    arguments.insert(arguments.end(), {"--title", "Signed", "--sign-command", c.command});
    if (c.folder) {
      std::filesystem::create_directory(dir.File("app"));
      dir.Write("app/readme.txt", PatternBytes(3000, 7));
      arguments.insert(arguments.end(), {"--files", dir.File("app")});
    }
    const ProgramResult r = Wexo(arguments);
    // This has to be an ASSERT: file_size below throws when there is no output file.
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("; signed, and verified after signing"), std::string::npos) << r.out;
    // The size reported is the signed file's, signature included.
    EXPECT_TRUE(r.out.starts_with("wrote " + out + ": " + std::to_string(std::filesystem::file_size(out)) +
                                  " bytes;"))
        << r.out;
    // One entry exactly: an unsigned intermediate or the third command's .signed file would show
    // up here.
    EXPECT_EQ(FilesUnder(folder), std::vector<std::string>{"Zoo {out} Setup.exe"});
    const ProgramResult theirs = RunProgram({"osslsigncode", "verify", "-CAfile", Certificate(), out});
    EXPECT_EQ(theirs.status, 0) << theirs.out << theirs.err;
    const ProgramResult ours = Wexo({"verify", out});
    EXPECT_NE(ours.out.find(", before the certificate table at offset"), std::string::npos) << ours.out;
  }
}

// A sign command that fails, or whose result does not verify, leaves no output: not the folder
// pack made for it, and the file that stood at the output before stays as it was.
TEST_F(SigningTest, AFailedSignLeavesNoOutput) {
  WEXO_SKIP_UNLESS_HOST_BUILD("the sign commands are Linux programs");
  // The cases fail at different stages: starting the program, its exit status, a signal, a missing
  // output, and finally the check of the result. In the last one head succeeds and leaves a file
  // of at most 3000 bytes, so only verification can notice. The messages quote the command as
  // typed, with its placeholders not yet replaced.
  const struct {
    const char* name;
    std::string command;
    std::string message;
  } kCases[] = {
      {"a status that is not 0", "false {}", "the sign command false {} exited with status 1"},
      {"a program that is not there", "no-such-signer {in} {out}",
       "the sign command no-such-signer {in} {out} cannot start no-such-signer: No such file or directory"},
      {"a signer ended by a signal", "sh -c 'kill -INT $$' sign {}",
       "the sign command sh -c 'kill -INT $$' sign {} was ended by signal 2"},
      {"no signed file", "true {in} {out}",
       "the sign command true {in} {out} left no file where {out} names it"},
      {"a signed file cut short", "sh -c 'head -c 3000 \"$1\" > \"$2\"' cut {in} {out}",
       "the signed installer fails wexo verify (above), so it is not written"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    PackFiles in = PackFiles::Write(dir);
    // Listed once the inputs are written and before the first pack, so whatever is new afterwards
    // was left by pack.
    const std::vector<std::string> before = FilesUnder(dir.File("."));
    // The first output needs two folders that do not exist, the second replaces a file that does.
    for (const std::string& out : {dir.File("new/folder/out.exe"), dir.File("old.exe")}) {
      if (out == dir.File("old.exe")) dir.Write("old.exe", AsBytes(std::string("the installer before")));
      std::vector<std::string> arguments = in.PackArguments(out);
      arguments.insert(arguments.end(), {"--title", "T", "--sign-command", c.command});
      const ProgramResult r = Wexo(arguments);
      EXPECT_EQ(r.status, 3);
      EXPECT_NE(r.err.find("wexo pack: " + out + ": " + c.message), std::string::npos) << r.err;
    }
    std::vector<std::string> after = FilesUnder(dir.File("."));
    // The test put old.exe there itself, so it is taken out of the comparison and its content is
    // checked on its own.
    std::erase(after, "old.exe");
    EXPECT_EQ(after, before);
    EXPECT_EQ(ReadFile(dir.File("old.exe")), "the installer before");
  }
}

// The hook in both builds: a command that leaves the file as it is gives the installer pack wrote,
// one that fails gives none. The Windows build starts the command with CreateProcess.
TEST(SignCommandTest, TheCommandRunsInBothBuilds) {
  const TempDir dir;
  const PackFiles in = PackFiles::Write(dir);
  const bool windows = TestingWindowsBuild();
  // The commands ignore the file, but {} has to be there, since a command naming no file is
  // refused. The 3 expected from wexo is its own status for a failed signing, not the command's
  // passed on: AFailedSignLeavesNoOutput gets 3 as well when false exits with 1.
  const struct {
    std::string command;
    int status;
  } kCases[] = {{windows ? "cmd /c rem {}" : "true {}", 0},
                {windows ? "cmd /c exit 3 {}" : "sh -c 'exit 3' sign {}", 3}};
  // The same inputs packed without a sign command are the reference; comparing with it relies on
  // pack writing identical bytes each time.
  std::vector<std::string> plain = in.PackArguments(dir.File("plain.exe"));
  plain.insert(plain.end(), {"--title", "T"});
  ASSERT_EQ(Wexo(plain).status, 0);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.command);
    std::vector<std::string> arguments = in.PackArguments(dir.File("out folder/out.exe"));
    arguments.insert(arguments.end(), {"--title", "T", "--sign-command", c.command});
    const ProgramResult r = Wexo(arguments);
    EXPECT_EQ(r.status, c.status) << r.err;
    if (c.status == 0) {
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing two whole binaries, as
      // EXPECT_EQ would.
      EXPECT_TRUE(ReadFile(dir.File("out folder/out.exe")) == ReadFile(dir.File("plain.exe")));
    } else {
      EXPECT_NE(r.err.find("exited with status 3"), std::string::npos) << r.err;
      EXPECT_FALSE(std::filesystem::exists(dir.File("out folder")));
    }
    // The successful round leaves the folder behind. It must go before the failing round, which
    // expects that no such folder exists at its end.
    std::filesystem::remove_all(dir.File("out folder"));
  }
}

// Each command breaks one rule of the option: it must name a program, name the file, use {in} and
// {out} as a pair, not mix them with {}, and close its quotes. Status 2 marks a usage error,
// unlike the 3 for a command that was run and failed.
TEST(SignCommandTest, CommandsThatCannotSignAreRefusedBeforePacking) {
  const TempDir dir;
  const PackFiles in = PackFiles::Write(dir);
  const struct {
    std::string command;
    std::string message;
  } kCases[] = {
      {"", "names no program"},
      {"osslsigncode sign -in x.exe",
       "names no file: put {} where the file signed in place goes, or {in} and {out}"},
      {"signer {in}", "{in} and {out} go together"},
      {"signer {} {out}", "{} signs in place; it goes without {in} and {out}"},
      {"signer 'a {}", "a quote does not close"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.command);
    std::vector<std::string> arguments = in.PackArguments(dir.File("out.exe"));
    arguments.insert(arguments.end(), {"--title", "T", "--sign-command", c.command});
    const ProgramResult r = Wexo(arguments);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("wexo pack: --sign-command " + c.command + ": " + c.message), std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.exe")));
  }
}

// The same signed stub is used twice: pack must refuse it, and an installer built on it without
// pack must fail verify.
TEST_F(SigningTest, ASignedStubIsRefusedAndAPayloadBehindTheSignatureFailsVerify) {
  Dir().Write("stub.exe", WriteMinimalPe32Image());
  Sign(Dir().File("stub.exe"), Dir().File("signed-stub.exe"));
  PackFiles in = PackFiles::Write(Dir());
  in.stub = Dir().File("signed-stub.exe");
  std::vector<std::string> arguments = in.PackArguments(Dir().File("out.exe"));
  arguments.insert(arguments.end(), {"--title", "T"});
  const ProgramResult refused = Wexo(arguments);
  EXPECT_EQ(refused.status, 3);
  EXPECT_NE(refused.err.find(in.stub + ": the stub is signed"), std::string::npos) << refused.err;

  // The writer itself does not look at signatures, so it can make the file pack refuses to.
  InstallerFixture fixture;
  // The stub's bytes already end with its signature, so the payload that Build adds lands behind
  // the certificate table.
  fixture.parts.Stub = ReadBytes(in.stub);
  Dir().Write("behind.exe", fixture.Build());
  const ProgramResult verified = Wexo({"verify", Dir().File("behind.exe")});
  // Status 4 means that the loader would still start this file; the position of the payload is a
  // fault that only the setup program's reader objects to.
  EXPECT_EQ(verified.status, 4);
  EXPECT_TRUE(verified.out.starts_with(
      "The loader's own checks pass, but a part that only the setup program reads fails its check.\n"));
  EXPECT_NE(verified.out.find("lies inside or behind the certificate table"), std::string::npos)
      << verified.out;
}

}  // namespace
}  // namespace wexo::test
