// The folder writer refuses, naming the path, what Windows cannot hold or the format cannot carry,
// and writes the same bytes for the same folder whatever the number of threads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "support/folder_fixture.h"
#include "support/temp_dir.h"

namespace wexo::test {
namespace {

namespace fs = std::filesystem;

struct Refusal {
  std::string name;  // made in the folder (a file; a trailing '/' makes a folder)
  std::string said;  // part of the reason
};

TEST(FolderWriter, RefusesEveryNameWindowsCannotHoldNamingThePath) {
  // Neither case nor an extension frees a device name: nul, con.tar.gz and "aux .txt", with its
  // blank before the dot, are refused like CON.
  const std::vector<Refusal> refusals = {
      {"CON", "device name"},
      {"nul", "device name"},
      {"COM1", "device name"},
      {"aux.txt", "device name"},
      {"LPT9.log", "device name"},
      {"Com\xC2\xB9", "device name"},
      {"conout$", "device name"},
      {"dot.", "dot or a blank"},
      {"blank ", "dot or a blank"},
      {"a<b", "< >"},
      {"a>b", "< >"},
      {"a:b", "< >"},
      {"a\"b", "< >"},
      {"a|b", "< >"},
      {"a?b", "< >"},
      {"a*b", "< >"},
      {"tab\there", "control"},
      {"bell\x07", "control"},
      {"bad\xFFutf8", "UTF-8"},
      {"over\xC0\xAFlong", "UTF-8"},
      {"back\\slash", "backslash"},
      {"COM0", "device name"},
      {"aux .txt", "device name"},
      {"con.tar.gz", "device name"},
      {"del\x7F", "control"},
      {"c1\xC2\x85", "control"},
  };
  // A folder of its own for each name: the scan throws at its first refusal, so names placed
  // together would hide one another.
  for (const Refusal& r : refusals) {
    TempDir dir;
    const fs::path folder = dir.Path() / "app";
    // The subfolder shows that the reported path is relative to the scanned folder and joined with
    // a backslash. The files are really created, so the host's file system must allow such names.
    PutFile(folder / "sub" / r.name, "x");
    try {
      pack::ScanFolder(folder);
      ADD_FAILURE() << r.name << " was taken";
    } catch (const pack::FolderError& e) {
      EXPECT_EQ(e.Path(), "sub\\" + r.name);
      EXPECT_NE(std::string(e.what()).find(r.said), std::string::npos) << r.name << ": " << e.what();
    }
  }
}

TEST(FolderWriter, RefusesNamesThatDifferOnlyInCaseLinksAndFilesPastTheLimit) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
    // Where two names clash, the path expected is the later in byte order, not the later made: 'E'
    // is 0x45 and 'e' 0x65, so Read.me is named although it is created before READ.ME.
    std::string path, said;
  };
  const Case cases[] = {
      {"case",
       [](const fs::path& d) {
         // The host's file system must tell case apart, or the second file would replace the first
         // and nothing would clash.
         PutFile(d / "Read.me", "1");
         PutFile(d / "READ.ME", "2");
       },
       "Read.me", "case"},
      {"Cyrillic case",
       [](const fs::path& d) {
         PutFile(d / "Файл", "1");
         PutFile(d / "файл", "2");
       },
       "файл", "case"},
      {"Armenian case (folded by Unicode, not by the Latin letters alone)",
       [](const fs::path& d) {
         PutFile(d / "\xD4\xB1.txt", "1");
         PutFile(d / "\xD5\xA1.txt", "2");
       },
       "\xD5\xA1.txt", "case"},
      {"title case",
       [](const fs::path& d) {
         PutFile(d / "\xC7\x85.txt", "1");
         PutFile(d / "\xC7\x86.txt", "2");
       },
       "\xC7\x86.txt", "case"},
      {"the setup program's list", [](const fs::path& d) { PutFile(d / "wexo-uninstall.dat", "1"); },
       "wexo-uninstall.dat", "keeps this name"},
      {"the setup program's uninstaller in other case",
       [](const fs::path& d) { PutFile(d / "WEXO-Uninstall.EXE", "1"); }, "WEXO-Uninstall.EXE",
       "keeps this name"},
      {"folder case",
       [](const fs::path& d) {
         PutFile(d / "Dir" / "a", "1");
         PutFile(d / "dir" / "b", "2");
       },
       "dir", "case"},
      {"link",
       [](const fs::path& d) {
         PutFile(d / "target", "t");
         fs::create_symlink("/etc/passwd", d / "link");
       },
       "link", "symbolic link"},
      {"link to a folder",
       [](const fs::path& d) {
         // No file is put here, so the folder must be made first: creating a link does not create
         // its parent.
         fs::create_directories(d);
         // A scan that followed this link would walk the host's whole file system.
         fs::create_directory_symlink("/", d / "root");
       },
       "root", "symbolic link"},
      {"2 GiB file",
       [](const fs::path& d) {
         PutFile(d / "huge.bin", "");
         // 2^31 is 2147483648, one byte past the limit named in the reason. resize_file needs an
         // existing file, hence the empty one before it.
         fs::resize_file(d / "huge.bin", std::uint64_t{1} << 31);  // sparse: nothing is written
       },
       "huge.bin", "2147483647"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const fs::path folder = dir.Path() / "app";
    c.make(folder);
    try {
      pack::ScanFolder(folder);
      ADD_FAILURE() << c.what << " was taken";
    } catch (const pack::FolderError& e) {
      EXPECT_EQ(e.Path(), c.path) << c.what;
      EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << c.what << ": " << e.what();
    }
  }
}

TEST(FolderWriter, RefusesDataPastTheInstallersReachNamingTheLimit) {
  TempDir dir;
  const fs::path folder = dir.Path() / "app";
  PutFile(folder / "a.bin", PatternBytes(3000000));
  std::vector<pack::FolderEntry> entries = pack::ScanFolder(folder);
  pack::BytesSink sink;
  try {
    // The limit is 1000 bytes against 3000000 of input, so the refusal needs no gigabytes of data.
    // The reason still names 2^31 - 1, not the limit passed in.
    pack::WriteFolderData(entries, pack::Compression::kDefault, sink, 1000);
    ADD_FAILURE() << "the data was taken";
  } catch (const pack::FolderTooLarge& e) {
    EXPECT_NE(std::string(e.what()).find("2^31 - 1"), std::string::npos) << e.what();
  }
}

TEST(FolderWriter, AFileThatChangesSizeBetweenTheScanAndItsReadIsRefusedNamingIt) {
  // Grown and shrunk, alone in a run, in a shared run and empty at the scan.
  struct Case {
    const char* what;
    std::string name;
    std::size_t scanned, read;
  };
  // One byte of difference must be enough, whether the file is longer than a piece or shares a run
  // with the 500 bytes of other.txt. A file scanned as empty must be looked at again too.
  const Case cases[] = {
      {"grown, alone", "big.bin", WEXO_PIECE_SIZE + 10, WEXO_PIECE_SIZE + 11},
      {"shrunk, alone", "big.bin", WEXO_PIECE_SIZE + 10, WEXO_PIECE_SIZE + 9},
      {"grown, shared", "small.txt", 100, 101},
      {"shrunk, shared", "small.txt", 100, 99},
      {"empty, then not", "empty.txt", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path folder = dir.Path() / "app";
    PutFile(folder / "other.txt", PatternBytes(500, 1));
    PutFile(folder / c.name, PatternBytes(c.scanned, 2));
    std::vector<pack::FolderEntry> entries = pack::ScanFolder(folder);
    // Rewritten after the scan, so entries still hold the old size when the writer meets the new
    // one.
    PutFile(folder / c.name, PatternBytes(c.read, 2));
    pack::BytesSink sink;
    try {
      pack::WriteFolderData(entries, pack::Compression::kDefault, sink, 0x7FFFFFFF);
      ADD_FAILURE() << "the folder was taken";
    } catch (const pack::FolderError& e) {
      EXPECT_EQ(e.Path(), c.name);
      EXPECT_NE(std::string(e.what()).find("changed size"), std::string::npos) << e.what();
    }
  }
}

TEST(FolderWriter, TheSameFolderGivesTheSameBytesOnOneThreadOrMany) {
  TempDir dir;
  const fs::path folder = dir.Path() / "app";
  for (int i = 0; i < 30; ++i) PutFile(folder / ("f" + std::to_string(i)), PatternBytes(100000 * i, i));
  PutFile(folder / "z" / "big", PatternBytes(5 * WEXO_PIECE_SIZE + 3, 99));
  // The one-thread result is the measure. With more threads, work on files of such uneven sizes
  // can finish in another order, and the output must not show it.
  const Bytes one = PackFolder(folder, SampleProduct(), {}, 1).Installer;
  EXPECT_EQ(PackFolder(folder, SampleProduct(), {}, 7).Installer, one);
  EXPECT_EQ(PackFolder(folder, SampleProduct(), {}, 16).Installer, one);
}

TEST(FolderWriter, TheDefaultApplicationIdIsAStableUuidOfPublisherAndProduct) {
  const std::string id = pack::DefaultAppId("Sample Corp", "Sample App");
  EXPECT_EQ(id, pack::DefaultAppId("Sample Corp", "Sample App"));
  EXPECT_NE(id, pack::DefaultAppId("Sample Corp", "Other App"));
  // Both pairs join to "abc", so the border between publisher and product must count in the id.
  EXPECT_NE(pack::DefaultAppId("ab", "c"), pack::DefaultAppId("a", "bc"));
  // A UUID has 36 characters; one more at each end shifts its positions by one, so the version
  // digit moves from 14 to 15 and the variant digit from 19 to 20. Asserted first, as the lines
  // below index into the text.
  ASSERT_EQ(id.size(), 38u);
  EXPECT_EQ(id[15], '8');  // version 8: name-based with SHA-256
  // The variant digit's top two bits are 10, which leaves 8, 9, A and B, in capitals here.
  EXPECT_NE(std::string("89AB").find(id[20]), std::string::npos);
}

}  // namespace
}  // namespace wexo::test
