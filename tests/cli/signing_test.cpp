// Code signing after packing: a throwaway self-signed certificate, Debian's osslsigncode, and both
// it and wexo verify accept the signed installer; a payload behind the signature is refused.
#include <gtest/gtest.h>

#include "cli/wexo_fixture.h"
#include "support/icon_writer.h"
#include "support/pe_image_writer.h"

namespace wexo::test {
namespace {

class SigningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!ProgramOnPath("openssl") || !ProgramOnPath("osslsigncode"))
      GTEST_SKIP() << "openssl or osslsigncode missing";
    const ProgramResult made =
        RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", Key(), "-out",
                    Certificate(), "-days", "2", "-subj", "/CN=Wexo test"});
    ASSERT_EQ(made.status, 0) << made.err;
  }

  std::string Key() const { return dir_.File("key.pem"); }
  std::string Certificate() const { return dir_.File("certificate.pem"); }
  const TempDir& Dir() const { return dir_; }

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
    SCOPED_TRACE(identity.size());
    PackFiles in = PackFiles::Write(Dir());
    in.stub = Dir().Write("stub.exe", WriteMinimalPe32Image(true));
    std::vector<std::string> arguments = in.PackArguments(Dir().File("installer.exe"));
    arguments.insert(arguments.end(), {"--title", "Signed", "--installation-data", in.diskData});
    arguments.insert(arguments.end(), identity.begin(), identity.end());
    ASSERT_EQ(Wexo(arguments).status, 0);
    Sign(Dir().File("installer.exe"), Dir().File("signed.exe"));

    const ProgramResult theirs =
        RunProgram({"osslsigncode", "verify", "-CAfile", Certificate(), Dir().File("signed.exe")});
    EXPECT_EQ(theirs.status, 0) << theirs.out << theirs.err;
    const ProgramResult ours = Wexo({"verify", Dir().File("signed.exe")});
    EXPECT_EQ(ours.status, 0) << ours.out;
    EXPECT_TRUE(ours.out.starts_with("OK\n")) << ours.out;
    EXPECT_NE(ours.out.find(", before the certificate table at offset"), std::string::npos) << ours.out;
    const ProgramResult info = Wexo({"info", "--json", Dir().File("signed.exe")});
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.out.find("\"payloadEndsBefore\": true"), std::string::npos) << info.out;
    std::filesystem::remove(Dir().File("signed.exe"));
  }
}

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
  fixture.parts.Stub = ReadBytes(in.stub);
  Dir().Write("behind.exe", fixture.Build());
  const ProgramResult verified = Wexo({"verify", Dir().File("behind.exe")});
  EXPECT_EQ(verified.status, 4);
  EXPECT_TRUE(verified.out.starts_with(
      "The loader's own checks pass, but a part that only the setup program reads fails its check.\n"));
  EXPECT_NE(verified.out.find("lies inside or behind the certificate table"), std::string::npos)
      << verified.out;
}

}  // namespace
}  // namespace wexo::test
