// Shared pieces of the fuzz targets: invariant checks that end the run, a cursor over the input,
// and a private scratch directory for the files a target hands to the code under test.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

namespace wexo::fuzz {

/// Ends the run with the failed invariant; libFuzzer keeps the input as a crash artifact.
[[noreturn]] inline void FailInvariant(const char* what, const char* file, int line) {
  std::fprintf(stderr, "\n==wexo-fuzz== invariant failed at %s:%d: %s\n", file, line, what);
  std::abort();
}

// A macro so that the message names the condition and the line.
#define WEXO_REQUIRE(condition) \
  ((condition) ? static_cast<void>(0) : ::wexo::fuzz::FailInvariant(#condition, __FILE__, __LINE__))

/// Reads the leading fields of an input; past its end every field reads as zero.
class InputCursor {
 public:
  explicit InputCursor(std::span<const std::uint8_t> input) noexcept : input_(input) {}

  std::uint8_t U8() noexcept { return pos_ < input_.size() ? input_[pos_++] : 0; }
  std::uint16_t U16() noexcept {
    const std::uint8_t low = U8();
    return static_cast<std::uint16_t>(low | U8() << 8);
  }
  /// The next count bytes, fewer when the input ends first.
  std::span<const std::uint8_t> Take(std::size_t count) noexcept {
    const std::size_t n = count < input_.size() - pos_ ? count : input_.size() - pos_;
    const auto taken = input_.subspan(pos_, n);
    pos_ += n;
    return taken;
  }
  std::span<const std::uint8_t> Rest() noexcept { return Take(input_.size() - pos_); }

 private:
  std::span<const std::uint8_t> input_;
  std::size_t pos_ = 0;
};

/// One directory per fuzzing process, under $TMPDIR, removed when the process ends normally.
class ScratchDir {
 public:
  static ScratchDir& Get() {
    static ScratchDir dir;
    return dir;
  }
  const std::string& Path() const noexcept { return path_; }

  /// Writes bytes to a file in the directory, replacing an earlier one, and returns its path.
  std::string Write(const std::string& name, std::span<const std::uint8_t> bytes) const {
    const std::string path = path_ + "/" + name;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) FailInvariant("scratch file can be created", __FILE__, __LINE__);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) FailInvariant("scratch file can be written", __FILE__, __LINE__);
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return path;
  }

  /// The names in the directory, for checks that a run left nothing behind.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path_.c_str())) {
      while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
      }
      ::closedir(dir);
    }
    return names;
  }

  ~ScratchDir() {
    for (const auto& name : Entries()) ::unlink((path_ + "/" + name).c_str());
    ::rmdir(path_.c_str());
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

 private:
  ScratchDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/wexo-fuzz-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
      FailInvariant("scratch directory can be made", __FILE__, __LINE__);
    path_ = pattern;
  }

  std::string path_;
};

}  // namespace wexo::fuzz
