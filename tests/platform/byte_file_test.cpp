// Tests of byte files on the host: the I/O error texts, the codes real failures map to, exact
// transfers, the existence test and delete by name.
#include "platform/byte_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "platform/errors.h"
#include "support/expect_raises.h"
#include "support/temp_dir.h"

namespace wexo {
namespace {

using test::ExpectRaises;

// Codes without a text of their own, here 0, 30, 131 and -1, fall back to "I/O error" and the
// number, sign included.
TEST(InOutError, TextOfEveryCode) {
  const struct {
    int code;
    const char* text;
  } kTexts[] = {
      {2, "File not found"},     {3, "Invalid filename"},        {4, "Too many open files"},
      {5, "File access denied"}, {15, "Invalid drive"},          {100, "Read beyond end of file"},
      {101, "Disk full"},        {106, "Invalid numeric input"}, {0, "I/O error 0"},
      {30, "I/O error 30"},      {131, "I/O error 131"},         {-1, "I/O error -1"},
  };
  for (const auto& t : kTexts) {
    const EInOutError e(t.code);
    EXPECT_EQ(e.Code(), t.code);
    EXPECT_STREQ(e.what(), t.text);
  }
}

// GoogleTest builds a new fixture for each test, so every test starts with its own temporary
// directory and sees no files of another.
class ByteFileTest : public ::testing::Test {
 protected:
  ShortText Path(const std::string& name) const { return ShortText(dir_.File(name)); }
  test::TempDir dir_;
};

TEST_F(ByteFileTest, ExactTransfersAtAnyPosition) {
  ByteFile out;
  out.Create(Path("f"));
  out.WriteExact("0123456789", 10);
  EXPECT_EQ(out.Position(), 10);
  // Closed before the second object opens the same path, so what follows is read from the file
  // through a new handle.
  out.Close();

  ByteFile in;
  in.Open(Path("f"));
  EXPECT_EQ(in.Size(), 10);
  // Positions count from zero: after a seek to 4, three bytes are "456" and the position is 4 + 3
  // = 7.
  in.Seek(4);
  char got[3] = {};
  in.ReadExact(got, 3);
  EXPECT_EQ(std::string(got, 3), "456");
  EXPECT_EQ(in.Position(), 7);
  // A transfer of zero bytes is valid and must not raise.
  in.ReadExact(got, 0);
  // Past the end is a place to stand, not an error, until something is read there.
  in.Seek(50);
  EXPECT_EQ(in.Position(), 50);
}

TEST_F(ByteFileTest, FailuresRaiseTheirCodes) {
  // The size of ten matters below: a read of 11 is one byte short, and a seek to 10 stands exactly
  // at the end.
  dir_.Write("regular", std::vector<std::uint8_t>(10, 1));
  std::filesystem::create_directory(dir_.Path() / "dir");
  const struct {
    const char* name;
    std::function<void(ByteFile&)> call;
    const char* text;
  } kCases[] = {
      {"missing file", [&](ByteFile& f) { f.Open(Path("missing")); }, "File not found"},
      {"create in a missing directory", [&](ByteFile& f) { f.Create(Path("missing/new")); },
       "File not found"},
      {"regular file as a directory", [&](ByteFile& f) { f.Open(Path("regular/x")); }, "Invalid filename"},
      {"a directory opened", [&](ByteFile& f) { f.Open(Path("dir")); }, "File access denied"},
      {"a directory created", [&](ByteFile& f) { f.Create(Path("dir")); }, "File access denied"},
      {"short read",
       [&](ByteFile& f) {
         f.Open(Path("regular"));
         // The buffer has room for the whole request, so only the file is too short.
         char buffer[11];
         f.ReadExact(buffer, 11);
       },
       "Read beyond end of file"},
      {"read past the end",
       [&](ByteFile& f) {
         f.Open(Path("regular"));
         // The seek itself succeeds, as the last byte is at 9; the error comes from the read.
         f.Seek(10);
         char c;
         f.ReadExact(&c, 1);
       },
       "Read beyond end of file"},
      {"negative seek",
       [&](ByteFile& f) {
         f.Open(Path("regular"));
         // Code 131 has no text of its own, so the expected message is the numbered one.
         f.Seek(-1);
       },
       "I/O error 131"},
      {"write to a full device",
       [&](ByteFile& f) {
         // On Linux this device can be opened for writing, but each write fails for lack of space,
         // so a full disk needs no real one.
         f.Create("/dev/full");
         f.WriteExact("x", 1);
       },
       "Disk full"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new object for each case, so no open file or position carries over from the one before.
    ByteFile file;
    ExpectRaises<EInOutError>([&] { c.call(file); }, c.text);
  }
}

TEST_F(ByteFileTest, TooManyOpenFiles) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' runtime type checks open a pipe; with every descriptor taken they misreport.
  GTEST_SKIP() << "needs free descriptors for the sanitizers";
#endif
  rlimit saved{};
  // Stops here on failure, since the saved limits are needed both for the lowered copy and for the
  // restore.
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  // Only the soft limit drops. The hard limit stays, so the process may raise the soft one again
  // without privileges.
  low.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  // Written while descriptors are still free, as the loop below uses them up.
  dir_.Write("f", std::vector<std::uint8_t>(1, 0));
  {
    // Keeps every file object alive, so that descriptors pile up instead of being freed between
    // opens. The scope ends before the limit is restored.
    std::vector<std::unique_ptr<ByteFile>> open;
    ExpectRaises<EInOutError>(
        [&] {
          // The limit counts descriptors already in use, such as the standard streams, so fewer
          // than 64 opens can succeed and the loop must meet the error.
          for (int i = 0; i < 64; ++i) {
            open.push_back(std::make_unique<ByteFile>());
            open.back()->Open(Path("f"));
          }
        },
        "Too many open files");
  }
  // The limit belongs to the whole process; left at 64 it would also bind the tests that run later
  // in it.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
}

TEST_F(ByteFileTest, ExistenceCountsOrdinaryVisibleFilesOnly) {
  dir_.Write("plain", std::vector<std::uint8_t>(1, 0));
  dir_.Write(".hidden", std::vector<std::uint8_t>(1, 0));
  std::filesystem::create_directory(dir_.Path() / "dir");
  const struct {
    const char* name;
    bool exists;
  } kNames[] = {{"plain", true}, {".hidden", false}, {"dir", false}, {"missing", false}, {"plain/x", false}};
  // A directory, a dot file and a path that leads through a regular file all answer false, and
  // none of them raises.
  for (const auto& n : kNames) EXPECT_EQ(FileExists(Path(n.name)), n.exists) << n.name;
}

}  // namespace
}  // namespace wexo
