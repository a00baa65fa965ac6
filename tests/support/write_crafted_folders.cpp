// Writes the crafted folders' table (support/crafted_folders.h) for the Wine script that runs it
// through the stock setup program: per row NAME.manifest (the setup data tail) and NAME.data (the
// installation data), and rows.tsv with one line per row: name, where the fault lies (manifest,
// content or none), whether a POSIX file system holds its names (1 or 0), the detail text.
//
//   write_crafted_folders OUT_DIR
#include <fstream>
#include <iostream>

#include "support/crafted_folders.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: write_crafted_folders OUT_DIR\n";
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::filesystem::create_directories(out);
  const auto write = [](const std::filesystem::path& path, const wexo::pack::Bytes& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(file);
  };
  std::ofstream rows(out / "rows.tsv", std::ios::trunc);
  for (const wexo::test::CraftedFolder& row : wexo::test::CraftedFolders()) {
    const wexo::test::FolderParts parts = wexo::test::CraftFolder(row);
    if (!write(out / (std::string(row.Name) + ".manifest"), parts.Manifest) ||
        !write(out / (std::string(row.Name) + ".data"), parts.Data)) {
      std::cerr << "write_crafted_folders: cannot write " << row.Name << "\n";
      return 1;
    }
    const char* at = row.At == wexo::test::FaultAt::kManifest  ? "manifest"
                     : row.At == wexo::test::FaultAt::kContent ? "content"
                                                               : "none";
    rows << row.Name << '\t' << at << '\t' << (row.PosixHolds ? 1 : 0) << '\t'
         << (row.Detail ? row.Detail : "") << '\n';
  }
  return rows ? 0 : 1;
}
