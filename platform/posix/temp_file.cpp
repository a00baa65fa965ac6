#include "platform/posix/temp_file.h"

#include <cstdio>

namespace wexo::posix {

bool CreateFirstFreeTempFile(const std::filesystem::path& folder, std::string& name,
                             ByteFile& file) noexcept {
  try {
    for (unsigned unique = 1; unique <= 0xFFFF; ++unique) {
      char base[16];
      std::snprintf(base, sizeof base, "QZV%x.tmp", unique);
      // UTF-8 whatever the platform's narrow code page, as the byte files take names.
      const std::u8string utf8 = (folder / base).u8string();
      const std::string path(utf8.begin(), utf8.end());
      if (!file.CreateNew(path)) continue;
      name = path;
      return true;
    }
  } catch (...) {
  }
  return false;
}

}  // namespace wexo::posix
