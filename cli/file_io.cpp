// The tool's own file handling, the parts that are the same on every system.
#include "cli/file_io.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "cli/tool_error.h"

namespace wexo::cli {

namespace {

namespace fs = std::filesystem;

// The C library's text for the error, so that it reads the same on every system.
std::string Reason(const char* what, const std::error_code& error) {
  return std::string(what) + ": " + std::strerror(error.default_error_condition().value());
}

void Rename(const std::string& from, const std::string& to, const std::string& named) {
  std::error_code error;
  fs::rename(PathOf(from), PathOf(to), error);
  if (error) throw InputError(named, Reason("cannot write it", error));
}

}  // namespace

pack::Bytes ReadInputFile(const std::string& path) {
  const FileView file(path);
  pack::Bytes bytes(static_cast<std::size_t>(file.Size()));
  bytes.resize(file.ReadInto(0, bytes));
  if (static_cast<std::int64_t>(bytes.size()) != file.Size())
    throw InputError(path, "it changed while it was read");
  return bytes;
}

pack::Bytes FileView::Read(std::int64_t offset, std::size_t count) const {
  pack::Bytes bytes;
  if (offset < 0 || offset >= size_) return bytes;
  bytes.resize(
      static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), size_ - offset)));
  bytes.resize(ReadInto(offset, bytes));
  return bytes;
}

InputStream::InputStream(const std::string& path, std::string progressLabel)
    : file_(path), progressLabel_(std::move(progressLabel)) {}

std::size_t InputStream::Read(std::span<std::uint8_t> buffer) {
  const std::int64_t left = file_.Size() - at_;
  const auto wanted =
      static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(buffer.size())));
  const std::size_t n = file_.ReadInto(at_, buffer.first(wanted));
  if (n < wanted) throw InputError(file_.Path(), "it changed while it was read");
  Advance(n);
  return n;
}

void InputStream::Advance(std::size_t n) {
  if (!progress_ && !progressLabel_.empty()) progress_.emplace(progressLabel_, Size());
  at_ += static_cast<std::int64_t>(n);
  if (progress_) {
    progress_->Update(static_cast<std::uint64_t>(at_));
    if (at_ == file_.Size()) progress_->Finish();
  }
}

void OutputFile::CopyFrom(pack::ByteSource& source) {
  auto* file = dynamic_cast<InputStream*>(&source);
  if (file == nullptr || !file->CopyRestTo(fd_, path_)) ByteSink::CopyFrom(source);
}

void OutputFile::Commit() {
  Finish();
  Rename(tempPath_, path_, path_);
  committed_ = true;
}

MadeFolders::MadeFolders(const std::string& folder) {
  std::vector<fs::path> missing;
  std::error_code error;
  for (fs::path at = PathOf(folder); !at.empty() && !fs::exists(fs::symlink_status(at, error));
       at = at.parent_path()) {
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
    if (!fs::create_directory(*at, error) && error)
      throw InputError(Utf8Of(*at), "cannot make the folder: " + error.message());
    made_.push_back(*at);
  }
}

MadeFolders::~MadeFolders() {
  for (auto at = made_.rbegin(); at != made_.rend(); ++at) {
    std::error_code ignored;
    fs::remove(*at, ignored);  // fails, as it should, on a folder someone else has put a file into
  }
}

PrivateFolder::~PrivateFolder() {
  std::error_code ignored;
  if (!path_.empty()) fs::remove_all(PathOf(path_), ignored);
}

void CommitTogether(std::span<OutputFile* const> files) {
  for (OutputFile* file : files) file->Finish();
  // A file that stood at an output path is moved aside first, so that it can come back.
  struct Placed {
    OutputFile* File;
    std::string Aside;  // where the earlier file went; empty: there was none
  };
  std::vector<Placed> placed;
  try {
    for (OutputFile* file : files) {
      Placed step{file, {}};
      std::error_code error;
      const fs::file_status status = fs::symlink_status(PathOf(file->path_), error);
      // A folder at the path stays where it is, and the rename below fails on it as it should.
      if (!error && fs::exists(status) && !fs::is_directory(status)) {
        step.Aside = file->tempPath_ + ".before";
        Rename(file->path_, step.Aside, file->path_);
      }
      placed.push_back(step);
      Rename(file->tempPath_, file->path_, file->path_);
      file->committed_ = true;
    }
  } catch (...) {
    for (auto step = placed.rbegin(); step != placed.rend(); ++step) {
      std::error_code ignored;
      if (step->File->committed_) fs::remove(PathOf(step->File->path_), ignored);
      step->File->committed_ = false;
      if (!step->Aside.empty()) fs::rename(PathOf(step->Aside), PathOf(step->File->path_), ignored);
    }
    throw;
  }
  for (const Placed& step : placed) {
    std::error_code ignored;
    if (!step.Aside.empty()) fs::remove(PathOf(step.Aside), ignored);
  }
}

}  // namespace wexo::cli
