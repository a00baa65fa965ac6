// Runs the loader in this process on an installer, through the tool's own OS layer for it.
#include "cli/loader_run.h"

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "cli/file_io.h"
#include "cli/loader_os.h"
#include "cli/progress.h"
#include "cli/tool_error.h"
#include "loader/run_loader.h"
#include "messages/message_table.h"
#include "platform/os.h"
#include "platform/scope_exit.h"

namespace wexo::cli {

namespace {

namespace fs = std::filesystem;

fs::path MakePrivateDirectory() {
#ifdef _WIN32
  // create_directory fails on a name that exists, so a name taken by another is never shared.
  for (unsigned attempt = 0;; ++attempt) {
    const fs::path directory = fs::temp_directory_path() /
                               ("wexo-verify-" + std::to_string(::_getpid()) + "-" + std::to_string(attempt));
    std::error_code error;
    if (fs::create_directory(directory, error)) return directory;
    if (attempt == 100) throw InputError(Utf8Of(directory), "cannot make a temporary directory");
  }
#else
  std::string pattern = Utf8Of(fs::temp_directory_path() / "wexo-verify-XXXXXX");
  if (::mkdtemp(pattern.data()) == nullptr) throw InputError(pattern, "cannot make a temporary directory");
  return pattern;
#endif
}

// Follows the extraction by the size of the temporary file the loader writes, from a thread of its
// own, since the loader runs on this thread from its start to its end.
class ExtractionWatch {
 public:
  ExtractionWatch(fs::path directory, std::uint64_t total)
      : progress_("wexo verify: the loader inflates the setup program", total),
        directory_(std::move(directory)) {
    if (total >= Progress::kProgressThreshold) thread_ = std::thread([this] { Watch(); });
  }
  ~ExtractionWatch() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  ExtractionWatch(const ExtractionWatch&) = delete;
  ExtractionWatch& operator=(const ExtractionWatch&) = delete;

 private:
  void Watch() {
    while (!stop_) {
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(directory_, error)) {
        const auto size = entry.file_size(error);
        if (!error && Utf8Of(entry.path().filename()).starts_with("QZV")) progress_.Update(size);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  Progress progress_;
  fs::path directory_;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

}  // namespace

LoaderOutcome RunLoaderOnInstaller(const std::string& path, std::uint64_t expectedProgramSize,
                                   const std::optional<std::vector<std::uint8_t>>& digestRecord) {
  const fs::path directory = MakePrivateDirectory();
  LoaderOs& os = TheLoaderOs();
  const ScopeExit cleanUp([&directory, &os]() noexcept {
    FreeMessageTable();
    os = LoaderOs{};
    std::error_code ignored;
    fs::remove_all(directory, ignored);
  });
  os = LoaderOs{};
  os.OwnPath = path;  // the loader takes its own path at any length
  os.TempDir = directory;
  os.DigestRecord = digestRecord;

  {
    const ExtractionWatch watch(directory, expectedProgramSize);
    RunLoader();
  }

  return {os.ErrorText, os.ErrorCaption, os.Started, os.StartedProgramSize};
}

}  // namespace wexo::cli
