// The run's private directory and temporary file: made through the platform's primitives, and the
// rules about starting beside them and deleting them applied here, once for every backend.
#include "loader/run_files.h"

#include <string_view>
#include <vector>

#include "platform/os.h"

namespace wexo {

bool MakeTempFile(std::string& name, ByteFile& file) {
  return MakePrivateDirectory() && CreatePrivateFile(name, file);
}

bool AloneInPrivateDirectory(const std::string& program) {
  const std::size_t slash = program.find_last_of("\\/");
  if (slash == std::string::npos) return false;
  const std::string_view own = std::string_view(program).substr(slash + 1);
  std::vector<std::string> names;
  if (!PrivateDirectoryEntries(names)) return false;
  // Compared exactly: the listing gives the run's own file the name the run gave it, and a name
  // that differs only in case is another file where names have case.
  for (const std::string& name : names) {
    if (name != own) return false;
  }
  return true;
}

void RemoveRunFiles(const std::string& name, ByteFile& file) noexcept {
  // The file is open whenever it exists: made open, and kept open through the trade of handles
  // even when that fails.
  if (file.IsOpen() && !name.empty()) DeleteHeldFile(name, file);
  file.CloseQuietly();
  // Fails, harmlessly, while the setup program has left something of its own in there.
  RemovePrivateDirectory();
}

}  // namespace wexo
