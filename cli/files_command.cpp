// A packed folder in the tool: pack --files, and info, list, verify and extract of the folder,
// read through the setup program's library so that the tool and a setup program agree.
#include "cli/files_command.h"
#include "cli/json_text.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include "cli/commands.h"
#include "cli/file_io.h"
#include "cli/nearest_name.h"
#include "cli/pack_identity.h"
#include "cli/pack_options.h"
#include "cli/progress.h"
#include "cli/tool_error.h"
#include "format/wexo_manifest.h"
#include "loader/payload_digests.h"
#include "pack/pe_format.h"
#include "pack/pe_image.h"
#include "pack/resource_reader.h"
#include "pack/version_info_reader.h"
#include "platform/sha256.h"
#include "wexo_files.h"
#include "wexo_target.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace wexo::cli {

namespace {

namespace fs = std::filesystem;

// This is 2147483647, the largest signed 32-bit value. WriteFolderInstaller lets the folder data
// have what the stub leaves of it: a stub of 1000000 bytes leaves 2146483647.
constexpr std::uint64_t kMaxInstaller = std::numeric_limits<std::int32_t>::max();

// The stub's version resource, or none when it has none that reads.
std::optional<pack::VersionInfo> StubVersion(std::span<const std::uint8_t> stub) {
  // The first version resource decides. A FormatError from the image, the resource walk or the
  // version block counts as no version, so ProductFactsOf falls back to the title; any other
  // exception passes through.
  try {
    const pack::PeImage image = pack::ReadPeImage(stub);
    for (const pack::Resource& resource : pack::ReadResources(stub, image)) {
      if (resource.Type == pack::ResourceName::Number(pack::pe::kRtVersion))
        return pack::ReadVersionInfo(resource.Data);
    }
  } catch (const pack::FormatError&) {
  }
  return std::nullopt;
}

// An installer opened through the library, closed with it.
struct LibraryHandle {
  // Both handles belong to this struct. The folder is opened from the installer, so the destructor
  // closes Files before Installer. Declare anything that reads through Files after the struct, so
  // that it is destroyed first.
  wexo_installer* Installer = nullptr;
  wexo_files* Files = nullptr;
  char OpenDetail[256] = "";  // what a failed open found, since it leaves no handle to ask
  // Once an installer is open its own detail is the current one, which also covers a failed
  // wexo_open_files. Before that only the buffer given to the open call can hold any.
  const char* Detail() const { return Installer != nullptr ? wexo_error_detail(Installer) : OpenDetail; }
  ~LibraryHandle() {
    wexo_files_close(Files);
    wexo_close(Installer);
  }
};

// Gives the library's text for the code, followed by the detail in brackets when there is one.
// Callers with no detail to offer pass an empty string and get the bare text.
std::string LibraryFault(wexo_error e, const char* detail) {
  std::string text = wexo_error_text(e);
  if (detail != nullptr && *detail != '\0') text += " (" + std::string(detail) + ")";
  return text;
}

// Manifest paths separate folders with a backslash, which POSIX takes as part of a name. There
// "bin\app.exe" becomes "bin/app.exe" so that PathOf sees a folder and a file; on Windows the path
// stays as it is.
std::string Local(const std::string& path) {
  std::string local = path;
#ifndef _WIN32
  std::replace(local.begin(), local.end(), '\\', '/');
#endif
  return local;
}

// One entry reader moved along the files it reads, so that the files of a run inflate once.
class EntryReader {
 public:
  // The folder is borrowed, not owned: it has to stay open for as long as this reader lives.
  // Nothing is opened in the library until the first Open.
  explicit EntryReader(wexo_files* files) : files_(files) {}
  ~EntryReader() { wexo_entry_close(reader_); }
  EntryReader(const EntryReader&) = delete;
  EntryReader& operator=(const EntryReader&) = delete;
  // The first call makes the library's reader and later calls move that same reader to entry i.
  // Callers go through a run by run_next; a fresh reader for each file would lose what the run has
  // inflated so far.
  wexo_error Open(std::size_t i) {
    return reader_ == nullptr ? wexo_entry_open(files_, i, &reader_) : wexo_entry_reopen(reader_, i);
  }
  wexo_entry_reader* Get() const { return reader_; }

 private:
  wexo_files* files_;
  wexo_entry_reader* reader_ = nullptr;
};

}  // namespace

// Gives the time in UTC to the second, as in "2001-02-03 04:05:06"; the nanoseconds are dropped.
// The text bears no zone mark, so RunList adds the "Z" itself in its JSON.
std::string FileTimeText(std::uint64_t ticks) {
  std::int64_t since1970 = 0;
  std::uint32_t nanoseconds = 0;
  wexo_write_time_to_unix(ticks, &since1970, &nanoseconds);
  const auto seconds = static_cast<std::time_t>(since1970);
  std::tm utc{};
#ifdef _WIN32
  gmtime_s(&utc, &seconds);
#else
  gmtime_r(&seconds, &utc);
#endif
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
  return text;
}

namespace {

// A file made new for extract: never one that stood there, never through a link.
class NewFile {
 public:
  // The file is made at path, which lies in the temporary folder, while errors name shown, the
  // place under the folder the user asked for.
  NewFile(const fs::path& path, const std::string& shown) : shown_(shown) {
#ifdef _WIN32
    // CREATE_NEW fails on a name that is taken, and the share mode of 0 keeps others from opening
    // the file until Close.
    handle_ =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle_ == INVALID_HANDLE_VALUE) throw InputError(shown, "cannot make the file");
#else
    // O_EXCL together with O_CREAT refuses a name that exists, a symbolic link included. The mode
    // 0666 is narrowed by the umask, as for an ordinary new file.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) throw InputError(shown, std::string("cannot make the file: ") + std::strerror(errno));
#endif
  }
  ~NewFile() { Close(); }
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  void Write(const std::uint8_t* data, std::size_t n) {
#ifdef _WIN32
    // WriteFile takes a 32-bit count, so a larger buffer goes out in pieces of at most 1 GiB. A
    // call that succeeds but writes nothing is an error here, since the loop would otherwise never
    // end.
    while (n > 0) {
      DWORD wrote = 0;
      if (!WriteFile(handle_, data, static_cast<DWORD>(std::min<std::size_t>(n, 1u << 30)), &wrote,
                     nullptr) ||
          wrote == 0)
        throw InputError(shown_, "cannot write the file");
      data += wrote;
      n -= wrote;
    }
#else
    while (n > 0) {
      const ssize_t wrote = ::write(fd_, data, n);
      // A signal that came before anything was written is no failure, so the same bytes are tried
      // again. A short write moves data on and the loop writes the rest.
      if (wrote < 0 && errno == EINTR) continue;
      if (wrote <= 0) throw InputError(shown_, std::string("cannot write the file: ") + std::strerror(errno));
      data += wrote;
      n -= static_cast<std::size_t>(wrote);
    }
#endif
  }
  // May be called more than once: the handle is reset after closing, so the destructor that
  // follows an explicit Close does not close a handle number that something else may have been
  // given since.
  void Close() {
#ifdef _WIN32
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
#else
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
#endif
  }

 private:
  std::string shown_;
#ifdef _WIN32
  HANDLE handle_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
};

// Setting the time is a best effort: neither branch reports a failure, so a file system that
// refuses it does not fail the extract.
void SetWriteTime(const fs::path& path, std::uint64_t ticks) {
  if (ticks == WEXO_WRITE_TIME_NONE) return;  // the file keeps the time of its writing
#ifdef _WIN32
  // SetFileTime keeps the 100 ns steps; the C runtime's utime, under std::filesystem, whole seconds.
  const HANDLE file =
      CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  std::uint32_t low = 0, high = 0;
  wexo_filetime_split(ticks, &low, &high);
  FILETIME time;
  time.dwLowDateTime = low;
  time.dwHighDateTime = high;
  // The two null pointers leave the creation and access times alone; only the write time is set.
  SetFileTime(file, nullptr, nullptr, &time);
  CloseHandle(file);
#else
  // utimensat takes the time as seconds and nanoseconds, so every FILETIME a manifest keeps fits
  // (the file clock's nanoseconds end in 2262).
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  wexo_write_time_to_unix(ticks, &seconds, &nanoseconds);
  struct timespec times[2];
  // times[0] is the access time, which UTIME_OMIT leaves untouched; times[1] is the write time.
  // AT_SYMLINK_NOFOLLOW below sets the time of the name itself and not of a link's target.
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(seconds);
  times[1].tv_nsec = static_cast<long>(nanoseconds);
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
#endif
}

// Must come after the content is written, as ExtractFolder arranges. The attributes are the
// manifest's own bits, which wexo_windows_attributes turns into those of Windows.
void SetAttributes(const fs::path& path, std::uint32_t attributes) {
#ifdef _WIN32
  SetFileAttributesW(path.c_str(), wexo_windows_attributes(attributes));
#else
  // Hidden is a Windows attribute only; a read-only file loses its write permissions.
  if (attributes & WEXO_ATTRIBUTE_READONLY) {
    std::error_code ignored;
    // Only the three write bits are removed and the others stay: 0644 becomes 0444 and 0755
    // becomes 0555. A failure is ignored, as with the write time.
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove, ignored);
  }
#endif
}

}  // namespace

// Collects and checks the options of a packed folder. Each of value and values is asked by the
// command line's name and the project's key together. No folder gives no result; options that
// contradict each other raise UsageError before the folder is scanned or anything is written.
std::optional<FilesInputs> ReadFilesInputs(
    const ParsedArguments& a,
    const std::function<std::optional<std::string>(std::string_view, std::string_view)>& value,
    const std::function<std::vector<std::string>(std::string_view, std::string_view)>& values,
    bool allUsersInProject, bool desktopInProject) {
  const std::optional<std::string> folder = value("--files", "Files");
  if (!folder) {
    // Without a folder, an option that only a folder uses is refused rather than silently dropped.
    // The check looks at the command line alone, so such a key in a project passes.
    for (const PackOption& option : kPackOptions) {
      if (option.ForFiles && a.Has(option.Spec.Name))
        throw UsageError(std::string(option.Spec.Name) + " goes with --files DIR");
    }
    return std::nullopt;
  }
  FilesInputs in;
  in.Folder = *folder;
  in.AppId = value("--app-id", "AppId");
  // PATH or PATH=NAME; a path that names a file of the folder as written is a path, '=' and all.
  bool named = false;
  // "bin/app.exe=Editor" becomes the program "bin\app.exe" with the name "Editor". If the folder
  // really holds a file called "a=b.exe", the given "a=b.exe" stays whole as the program. Only the
  // first '=' splits.
  for (std::string given : values("--start-menu", "StartMenu")) {
    std::replace(given.begin(), given.end(), '/', '\\');
    pack::ProductFacts::Shortcut s{given, {}};
    const std::size_t equals = given.find('=');
    if (equals != std::string::npos &&
        !std::filesystem::is_regular_file(PathOf(*folder) / PathOf(Local(given)))) {
      // The name is cut off first, so StartMenu below takes the program alone. "app.exe=" counts
      // as named too, although its name is empty.
      s.Program = given.substr(0, equals);
      s.Name = given.substr(equals + 1);
      named = true;
    }
    // The first program given is the main one: the desktop shortcut and the file associations
    // checked further down depend on it.
    if (!in.StartMenu) in.StartMenu = s.Program;
    in.Shortcuts.push_back(std::move(s));
  }
  // A single program without a name is fully told by StartMenu, so the list is emptied. The list
  // stays as soon as there are two programs or one carries a name. FolderProjectLines relies on
  // this and writes StartMenu itself when the list is empty.
  if (!named && in.Shortcuts.size() < 2) in.Shortcuts.clear();
  in.Associations = values("--associate", "Associate");
  in.License = value("--license", "License");
  in.Url = value("--url", "Url");
  in.HelpUrl = value("--help-url", "HelpUrl");
  // A flag on the command line wins over the project; without one the project's setting holds.
  in.DesktopShortcut = a.Flag("--desktop-shortcut").value_or(desktopInProject);
  if (in.DesktopShortcut && !in.StartMenu)
    throw UsageError("--desktop-shortcut needs --start-menu PROGRAM, the program it opens");
  if (!in.Associations.empty() && !in.StartMenu)
    throw UsageError("--associate needs --start-menu PROGRAM, the program that opens the files");
  in.FolderName = value("--folder-name", "FolderName");
  in.AllUsers = a.Has("--all-users") || allUsersInProject;
  // The conflict with all users has to be tested before AllUsers is overwritten. AllUsers together
  // with "user" or "either" is refused, also when it came from the project; together with
  // "machine" it agrees.
  if (const auto scope = value("--scope", "Scope")) {
    if (*scope != "user" && *scope != "machine" && *scope != "either")
      throw UsageError("--scope " + *scope + " is not known; use user, machine or either");
    if (in.AllUsers && *scope != "machine")
      throw UsageError("--all-users installs for all users, which --scope " + *scope + " says otherwise");
    // "either" ends with AllUsers false and ScopeChoice true, "user" with both false, and
    // "machine" with AllUsers alone, so the two are never both set here.
    in.AllUsers = *scope == "machine";
    in.ScopeChoice = *scope == "either";
  }
  // "default" is accepted but sets nothing, so in.Compression keeps its initial value just as when
  // the option is absent.
  if (const auto compression = value("--compression", "Compression")) {
    if (*compression == "max")
      in.Compression = pack::Compression::kMax;
    else if (*compression == "deflate")
      in.Compression = pack::Compression::kDeflate;
    else if (*compression == "zstd")
      in.Compression = pack::Compression::kZstd;
    else if (*compression != "default")
      throw UsageError("--compression " + *compression + " is not known; use default, max, zstd or deflate");
  }
  return in;
}

std::string BundledSetupPath(const std::string& arch) {
  // The stock setup program lies beside the stubs' folder: share/wexo/setup next to share/wexo/stubs.
  const fs::path stubs = PathOf(BundledStubPath(arch)).parent_path();
  // Going up from the stub's folder once gives the folder that holds both. The path is built by
  // text alone and is not checked to exist.
  return Utf8Of((stubs.parent_path() / "setup" / ("wexo-setup-" + arch + ".exe")).lexically_normal());
}

// Builds what the manifest says about the product: texts from the stub's version resource, then
// the options over them, then a check of the texts by the library's own rules. Bad option texts
// raise UsageError, a bad license InputError. The order matters, since FolderName, AppId and the
// default ProgIds are derived from Name.
pack::ProductFacts ProductFactsOf(const FilesInputs& in, std::span<const std::uint8_t> stub,
                                  const std::string& title) {
  pack::ProductFacts product;
  const std::optional<pack::VersionInfo> version = StubVersion(stub);
  // A stub without a readable version resource and a resource without the string both give an
  // empty text, so the fallbacks below need only one test.
  const auto field = [&](std::string_view name) {
    return version ? version->String(name).value_or("") : std::string();
  };
  product.Name = field("ProductName");
  if (product.Name.empty()) product.Name = title;
  product.Version = field("ProductVersion");
  if (product.Version.empty()) product.Version = field("FileVersion");
  product.Publisher = field("CompanyName");
  product.FolderName = in.FolderName.value_or(product.Name);
  // Without --app-id the id comes from the publisher and the name alone. A new version therefore
  // keeps its id, while a change to either text gives the product another one.
  product.AppId = in.AppId.value_or(pack::DefaultAppId(product.Publisher, product.Name));
  product.StartMenu = in.StartMenu.value_or("");
  product.AllUsers = in.AllUsers;
  product.DesktopShortcut = in.DesktopShortcut;
  product.ScopeChoice = in.ScopeChoice;
  product.Shortcuts = in.Shortcuts;
  product.Url = in.Url.value_or("");
  product.HelpUrl = in.HelpUrl.value_or("");
  if (in.License) {
    const pack::Bytes bytes = ReadInputFile(*in.License);
    // A UTF-8 byte order mark (EF BB BF) is left out of the license: a file of 103 bytes that
    // begins with it gives a text of 100. The library checks the text without the mark.
    std::size_t skip = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
    product.License.assign(bytes.begin() + static_cast<std::ptrdiff_t>(skip), bytes.end());
    if (const char* fault = wexo_license_fault(product.License.data(), product.License.size()))
      throw InputError(*in.License, std::string("the license ") + fault);
  }
  for (const std::string& given : in.Associations) {
    // EXT[=ProgId[,description]]; the ProgId defaults to the product's name in letters and digits,
    // a dot and the extension.
    pack::ProductFacts::FileType type;
    // "txt=Editor.txt,Text file" gives the extension ".txt", the ProgId "Editor.txt" and the
    // description "Text file". Without '=' find returns npos, and substr then takes the whole text
    // as the extension.
    const std::size_t equals = given.find('=');
    type.Extension = given.substr(0, equals);
    if (!type.Extension.empty() && type.Extension[0] != '.') type.Extension.insert(0, 1, '.');
    if (equals != std::string::npos) {
      const std::string rest = given.substr(equals + 1);
      // Only the first comma divides, so a description may contain further ones.
      const std::size_t comma = rest.find(',');
      type.ProgId = rest.substr(0, comma);
      if (comma != std::string::npos) type.Description = rest.substr(comma + 1);
    }
    if (type.ProgId.empty()) {
      // Only ASCII letters and digits are taken. "My App 2" with ".txt" gives "MyApp2.txt", while
      // "7 Tools" gives "App7Tools.txt", since a leading digit gets "App" before it. A name with
      // none of these characters gives "App.txt".
      for (const char c : product.Name)
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) type.ProgId += c;
      if (type.ProgId.empty() || (type.ProgId[0] >= '0' && type.ProgId[0] <= '9'))
        type.ProgId.insert(0, "App");
      // The name's part is cut to 20 characters, a leading "App" counted in, before the extension
      // is added, so the extension is never cut.
      type.ProgId = type.ProgId.substr(0, 20) + type.Extension;
    }
    // The index i is also the library's number for the field: 0 the extension, 1 the ProgId, 2 the
    // description. The same number picks the rule and the field's name in the message, so the two
    // orders must stay alike.
    for (unsigned i = 0; i < 3; ++i) {
      const std::string& text = i == 0 ? type.Extension : i == 1 ? type.ProgId : type.Description;
      if (const char* fault = wexo_option_text_fault(WEXO_OPTION_ASSOCIATION, i, text.data(), text.size()))
        throw UsageError("--associate " + given + ": the " +
                         wexo_option_text_name(WEXO_OPTION_ASSOCIATION, i) + " \"" + text + "\" " + fault);
    }
    // Extensions are compared without regard to case, after the dot was added, so "TXT" and ".txt"
    // count as the same one given twice.
    for (const pack::ProductFacts::FileType& other : product.FileTypes)
      if (SameNameIgnoringCase(other.Extension, type.Extension))
        throw UsageError("--associate " + type.Extension + " is given twice");
    product.FileTypes.push_back(std::move(type));
  }
  // Both addresses follow one rule. An empty one means the option was not given and is not
  // checked.
  for (const auto& [text, option] : {std::pair{&product.Url, "--url"}, {&product.HelpUrl, "--help-url"}}) {
    if (!text->empty())
      if (const char* fault = wexo_option_text_fault(WEXO_OPTION_URL, 0, text->data(), text->size()))
        throw UsageError(std::string(option) + " " + *text + " " + fault);
  }
  for (const pack::ProductFacts::Shortcut& s : product.Shortcuts) {
    // Again the index is the library's field number: 0 is the program, 1 the name it is shown
    // under.
    for (unsigned i = 0; i < 2; ++i) {
      const std::string& text = i == 0 ? s.Program : s.Name;
      if (const char* fault = wexo_option_text_fault(WEXO_OPTION_SHORTCUT, i, text.data(), text.size()))
        throw UsageError("--start-menu: the " + std::string(wexo_option_text_name(WEXO_OPTION_SHORTCUT, i)) +
                         " \"" + text + "\" " + fault);
    }
  }
  // This comes last because the folder name may have been taken from the product name. The message
  // says so in that case, since the user never typed the name it complains about.
  if (wexo_product_text_fault(WEXO_MANIFEST_TEXT_FOLDER_NAME, product.FolderName.data(),
                              product.FolderName.size()) != nullptr) {
    throw UsageError("the installation folder's name \"" + product.FolderName + "\"" +
                     (in.FolderName ? "" : " (the product name)") +
                     " is no name Windows can give a folder; give --folder-name NAME");
  }
  return product;
}

// Scans the folder, then has pack::WriteInstaller put the parts, the setup program and the folder
// together in out. The folder's data is written from inside the callback. The counts and sizes are
// returned for the caller's report.
FolderPacked WriteFolderInstaller(const FilesInputs& in, const pack::ProductFacts& product,
                                  const pack::InstallerParts& parts, pack::ByteSource& setupProgram,
                                  pack::ByteSink& out, bool showProgress) {
  std::vector<pack::FolderEntry> entries;
  try {
    entries = pack::ScanFolder(PathOf(in.Folder));
  } catch (const pack::FolderError& e) {
    // The error's path is relative to the folder and written with backslashes, so it is made local
    // and joined to the folder as the user named it.
    throw InputError(Utf8Of(PathOf(in.Folder) / PathOf(Local(e.Path()))), e.what());
  }
  FolderPacked packed;
  for (const pack::FolderEntry& e : entries) {
    (e.Folder ? packed.Folders : packed.Files) += 1;
    // The total counts the bytes before compression, which is also the measure the progress is
    // shown in.
    packed.Total += e.Size;
  }
  std::optional<Progress> progress;
  if (showProgress) progress.emplace("wexo pack: compressing the folder", packed.Total);
  try {
    packed.Layout = pack::WriteInstaller(
        parts, setupProgram,
        [&](pack::ByteSink& sink) {
          // The data has to be written before the manifest is encoded, because EncodeManifest
          // takes the summary this call returns. The limit passed here keeps the data within what
          // the stub leaves of kMaxInstaller.
          const pack::FolderDataSummary data =
              pack::WriteFolderData(entries, in.Compression, sink, kMaxInstaller - parts.Stub.size(), 0,
                                    [&](std::uint64_t done, std::uint64_t) {
                                      if (progress) progress->Update(done);
                                    });
          packed.DataSize = data.DataSize;
          if (progress) progress->Finish();
          return pack::EncodeManifest(entries, product, data);
        },
        out);
  } catch (const pack::FolderError& e) {
    // The product facts are refused by their value, the folder's contents by their path.
    const bool fact =
        (!product.StartMenu.empty() && e.Path() == product.StartMenu) ||
        std::any_of(product.Shortcuts.begin(), product.Shortcuts.end(),
                    [&](const pack::ProductFacts::Shortcut& s) { return s.Program == e.Path(); });
    // A path equal to the main program or a shortcut's program came from an option, so the mistake
    // is reported as one of usage and quotes the value. Any other path is reported as a file of
    // the folder.
    if (fact) throw UsageError(std::string(e.what()) + ": \"" + e.Path() + "\"");
    throw InputError(Utf8Of(PathOf(in.Folder) / PathOf(Local(e.Path()))), e.what());
  } catch (const pack::FolderTooLarge& e) {
    throw InputError(in.Folder, e.what());
  }
  return packed;
}

namespace {

// Every file of an open folder to its SHA-256, as the setup program reads it: the first fault in the
// manifest's order, or none.
std::optional<std::string> CheckContent(wexo_files* files, const std::string& progressLabel) {
  const std::size_t count = wexo_files_count(files);
  // Every file to its SHA-256, on as many threads as there are cores (the library's entry readers
  // of one folder may run at once); every byte of the data is a piece of some file. The fault reported is
  // that of the first entry in the manifest's order, whichever thread met it: every run is read to
  // its first fault, since a run's files need not be neighbours, so that the same file always
  // gives the same report.
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 16u);
  std::optional<Progress> progress;
  if (!progressLabel.empty()) progress.emplace(progressLabel, wexo_files_total_size(files));
  std::mutex mutex;
  // The workers share these: next is atomic, while done, faults and the progress are only touched
  // under the mutex. The map is ordered by entry index, so its first element is the earliest fault
  // found.
  std::atomic<std::size_t> next{0};
  std::uint64_t done = 0;
  std::map<std::size_t, std::string> faults;
  // Reads entry i to its end and returns its fault, or none. The bytes themselves are thrown away;
  // what counts is whether the library's reads succeed through to the end.
  const auto checkFile = [&](EntryReader& reader, std::size_t i, std::vector<std::uint8_t>& buffer) {
    const wexo_error opened = reader.Open(i);
    if (opened != WEXO_OK) return std::optional<std::string>(LibraryFault(opened, ""));
    std::optional<std::string> fault;
    // since holds the bytes not yet reported. They are added to done after 8 MiB or at the file's
    // end, so with full 256 KiB reads the lock is taken once in 32 reads and the threads seldom
    // wait for each other.
    for (std::uint64_t since = 0;;) {
      std::size_t got = 0;
      const wexo_error read = wexo_entry_read(reader.Get(), buffer.data(), buffer.size(), &got);
      if (read != WEXO_OK) fault = LibraryFault(read, wexo_entry_error_detail(reader.Get()));
      since += got;
      if (fault || got == 0 || since >= (8u << 20)) {
        const std::lock_guard lock(mutex);
        done += since;
        since = 0;
        if (progress) progress->Update(done);
      }
      // A successful read of 0 bytes is the end of the file. An empty file gets here on its first
      // read.
      if (fault || got == 0) return fault;
    }
  };
  // A thread takes whole runs (a file that begins one, and the files of it behind), so that each run
  // inflates once.
  const auto checkEntries = [&] {
    // Each thread has a buffer and a reader of its own, so no lock is needed while reading.
    std::vector<std::uint8_t> buffer(1u << 18);
    EntryReader reader(files);
    // The increment hands each index to one thread only. A thread stops at its first index past
    // the end, so 10 entries and 4 threads leave next at 14.
    for (std::size_t first; (first = next++) < count;) {
      const wexo_entry* begins = wexo_files_entry(files, first);
      // A file whose run is not its own index belongs to a run that begins elsewhere and is read
      // by the thread that took that beginning. Folders have no content to check.
      if (begins->kind != WEXO_ENTRY_FILE || begins->run != first) continue;
      for (std::size_t i = first; i < count; i = wexo_files_entry(files, i)->run_next) {
        if (const std::optional<std::string> fault = checkFile(reader, i, buffer)) {
          const std::lock_guard lock(mutex);
          faults.emplace(i, *fault);
          // The rest of this run is left unread after its first fault, but the thread goes on with
          // other runs, where an earlier entry may still turn out faulty.
          break;
        }
      }
    }
  };
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) workers.emplace_back(checkEntries);
  // Once all workers are joined nothing else touches faults, so it is read below without the lock.
  for (std::thread& worker : workers) worker.join();
  if (progress) progress->Finish();
  if (faults.empty()) return std::nullopt;
  return faults.begin()->second;
}

}  // namespace

// Turns an installer into a report and returns the library's faults in it instead of throwing
// them. Carried false with a Fault means the installer did not open, and without one that it holds
// no folder. Carried true with a Fault means that the manifest or the content is faulty.
FolderReport InspectFolder(const std::string& installer, bool checkContent,
                           const std::string& progressLabel) {
  FolderReport report;
  LibraryHandle h;
  wexo_error e = wexo_open_path_ex(installer.c_str(), &h.Installer, h.OpenDetail, sizeof h.OpenDetail);
  if (e != WEXO_OK) {
    report.Fault = LibraryFault(e, h.Detail());
    return report;
  }
  e = wexo_open_files(h.Installer, &h.Files);
  if (e == WEXO_ERROR_NOT_FILES) return report;
  // Set before the error is looked at, so that a folder whose manifest does not read still counts
  // as carried. FolderInfoLines knows that case by the empty AppId.
  report.Carried = true;
  if (e != WEXO_OK) {
    report.Fault = LibraryFault(e, h.Detail());
    return report;
  }
  const wexo_product* p = wexo_files_product(h.Files);
  // The report keeps strings of its own, since the library's handles are closed when this function
  // returns.
  report.Name = p->name;
  report.Version = p->version;
  report.Publisher = p->publisher;
  report.FolderName = p->folder_name;
  report.AppId = p->app_id;
  report.StartMenu = p->start_menu;
  report.AllUsers = (p->flags & WEXO_PRODUCT_ALL_USERS) != 0;
  report.DesktopShortcut = (p->flags & WEXO_PRODUCT_DESKTOP_SHORTCUT) != 0;
  report.ScopeChoice = (p->flags & WEXO_PRODUCT_SCOPE_CHOICE) != 0;
  if (p->license != nullptr) report.License.assign(p->license, p->license_size);
  report.Url = p->url;
  report.HelpUrl = p->help_url;
  for (std::size_t i = 0; i < p->shortcut_count; ++i)
    report.Shortcuts.push_back({p->shortcuts[i].program, p->shortcuts[i].name});
  for (std::size_t i = 0; i < p->file_type_count; ++i)
    report.FileTypes.push_back(
        {p->file_types[i].extension, p->file_types[i].prog_id, p->file_types[i].description});
  report.Densest = (p->flags & WEXO_PRODUCT_DENSEST) != 0;
  // Manifests up to this version are reported as deflate. Only newer ones have their first codec
  // byte read below.
  report.Deflated = wexo_files_version(h.Files) <= WEXO_MANIFEST_VERSION_PIECES;
  // The first run lies at the data's start, its codec byte first; the check of it is the readers'.
  if (std::uint8_t codec = 0; !report.Deflated) {
    // One byte is enough. If it cannot be read Zstd stays as it was, and no fault is raised for it
    // here.
    std::size_t read = 0;
    if (wexo_read_installation_data(h.Installer, &codec, 1, &read) == WEXO_OK && read == 1)
      report.Zstd = codec == WEXO_RUN_CODEC_ZSTD || codec == WEXO_RUN_CODEC_ZSTD_X86;
  }
  report.Total = wexo_files_total_size(h.Files);
  report.DataSize = wexo_installation_data_size(h.Installer);
  const std::size_t count = wexo_files_count(h.Files);
  for (std::size_t i = 0; i < count; ++i)
    (wexo_files_entry(h.Files, i)->kind == WEXO_ENTRY_FOLDER ? report.Folders : report.Files) += 1;
  // The content is checked last, so a report with a content fault still has all the product's
  // facts and counts.
  if (checkContent) report.Fault = CheckContent(h.Files, progressLabel);
  return report;
}

// Makes the pairs of name and value that PrintFolderTable prints. Optional facts get a line only
// when they are set. The loop over the shortcuts starts at 1 because the first program already
// stands in the fixed "Start menu" line.
std::vector<std::pair<std::string, std::string>> FolderInfoLines(const FolderReport& r) {
  if (!r.Carried) return {};
  if (r.Fault && r.AppId.empty()) return {{"Folder", "a manifest that does not read: " + *r.Fault}};
  std::vector<std::pair<std::string, std::string>> lines = {
      {"Folder", std::to_string(r.Files) + " files in " + std::to_string(r.Folders) + " folders, " +
                     std::to_string(r.Total) + " bytes, packed into " + std::to_string(r.DataSize)},
      {"Product", r.Name + (r.Version.empty() ? "" : " " + r.Version) +
                      (r.Publisher.empty() ? "" : " by " + r.Publisher)},
      {"Installs into",
       r.FolderName + (r.ScopeChoice ? " (for the current user or all users, as the user chooses)"
                       : r.AllUsers  ? " (for all users)"
                                     : " (for the current user)")},
      {"Application id", r.AppId},
      {"Start menu", r.StartMenu.empty() ? "(none)" : r.StartMenu}};
  // The setup options, where the installer has them.
  for (std::size_t i = 1; i < r.Shortcuts.size(); ++i)
    lines.push_back({"Start menu", r.Shortcuts[i].Program +
                                       (r.Shortcuts[i].Name.empty() ? "" : " as " + r.Shortcuts[i].Name)});
  if (r.DesktopShortcut) lines.push_back({"Desktop shortcut", "offered, ticked"});
  if (!r.License.empty())
    lines.push_back({"License", std::to_string(r.License.size()) + " bytes of " +
                                    (r.License.starts_with("{\\rtf") ? "RTF" : "text") +
                                    ", accepted before the folder"});
  for (const pack::ProductFacts::FileType& t : r.FileTypes)
    lines.push_back({"File type", t.Extension + " (" + t.ProgId +
                                      (t.Description.empty() ? "" : ", " + t.Description) + ")"});
  if (!r.Url.empty()) lines.push_back({"URLInfoAbout", r.Url});
  if (!r.HelpUrl.empty()) lines.push_back({"HelpLink", r.HelpUrl});
  return lines;
}

void PrintFolderTable(const FolderReport& report, std::ostream& out) {
  const auto lines = FolderInfoLines(report);
  if (lines.empty()) return;
  out << "\n";
  // The colon is joined to the name before padding, so the values line up in column 23: "Product:"
  // has 8 characters and gets 14 spaces.
  for (const auto& [name, value] : lines) out << std::left << std::setw(22) << (name + ":") << value << "\n";
  if (report.Fault) out << "\nFault: " << *report.Fault << "\n";
}

// Adds a "folder" member to a finished JSON object by text, before its last closing brace. The
// object must already have a member, since the added text begins with a comma. Text without a
// brace comes back unchanged.
std::string WithFolderJson(const std::string& json, const FolderReport& r) {
  const std::size_t end = json.rfind('}');
  if (end == std::string::npos) return json;
  std::string member = ",\n  \"folder\": ";
  if (!r.Carried) {
    member += "null";
  } else {
    member += "{\"files\": " + std::to_string(r.Files) + ", \"folders\": " + std::to_string(r.Folders) +
              ", \"totalSize\": " + std::to_string(r.Total) +
              ", \"packedSize\": " + std::to_string(r.DataSize) + ", \"productName\": " + JsonText(r.Name) +
              ", \"productVersion\": " + JsonText(r.Version) + ", \"publisher\": " + JsonText(r.Publisher) +
              ", \"folderName\": " + JsonText(r.FolderName) + ", \"appId\": " + JsonText(r.AppId) +
              ", \"startMenu\": " + JsonText(r.StartMenu) +
              ", \"allUsers\": " + (r.AllUsers ? "true" : "false") +
              ", \"fault\": " + (r.Fault ? JsonText(*r.Fault) : std::string("null")) + "}";
  }
  // Steps back over the line break and spaces before the brace, so that the comma follows the last
  // value directly. The brace and whatever comes after it are kept by the final substr.
  std::size_t before = end;
  while (before > 0 && (json[before - 1] == '\n' || json[before - 1] == ' ')) --before;
  return json.substr(0, before) + member + "\n" + json.substr(end);
}

// Writes the report as project lines, with the keys ReadFilesInputs asks for, so that the folder
// can be packed again with the same settings. folderName is the value for Files.
std::string FolderProjectLines(const FolderReport& r, const std::string& folderName) {
  std::string lines = "Files=" + folderName + "\nFolderName=" + r.FolderName + "\nAppId=" + r.AppId + "\n";
  // An empty list with a program set is the single unnamed shortcut that ReadFilesInputs folds
  // into StartMenu. Otherwise the list already begins with that program, and a line here would
  // give it twice.
  if (r.Shortcuts.empty() && !r.StartMenu.empty()) lines += "StartMenu=" + r.StartMenu + "\n";
  for (const pack::ProductFacts::Shortcut& s : r.Shortcuts)
    lines += "StartMenu=" + s.Program + (s.Name.empty() ? "" : "=" + s.Name) + "\n";
  if (r.AllUsers) lines += "AllUsers=1\n";
  // ReadFilesInputs refuses AllUsers together with this scope; it never sets both flags itself, so
  // what it packed gives at most one of the two lines.
  if (r.ScopeChoice) lines += "Scope=either\n";
  if (r.DesktopShortcut) lines += "DesktopShortcut=1\n";
  if (!r.License.empty()) lines += "License=" + r.LicenseFileName() + "\n";
  if (!r.Url.empty()) lines += "Url=" + r.Url + "\n";
  if (!r.HelpUrl.empty()) lines += "HelpUrl=" + r.HelpUrl + "\n";
  // The form is the one ProductFactsOf splits: ".txt=Editor.txt,Text file", or without the comma
  // when there is no description. The ProgId is always written out, so a later change of the
  // product's name does not change it.
  for (const pack::ProductFacts::FileType& t : r.FileTypes)
    lines += "Associate=" + t.Extension + "=" + t.ProgId +
             (t.Description.empty() ? "" : "," + t.Description) + "\n";
  // An older release's densest deflate is today's deflate; the bytes differ, the content does not.
  if (r.Deflated)
    lines += "Compression=deflate\n";
  else if (r.Densest)
    lines += "Compression=max\n";
  else if (r.Zstd)
    lines += "Compression=zstd\n";
  // With none of the three set there is no Compression line, which ReadFilesInputs takes as the
  // default.
  return lines;
}

// Builds everything in a temporary folder beside outDir: first the folders, then the files run by
// run, then times and attributes. Commit gives it its final name at the end. An exception before
// that leaves no folder under the name outDir.
void ExtractFolder(const std::string& installer, const std::string& outDir) {
  LibraryHandle h;
  wexo_error e = wexo_open_path_ex(installer.c_str(), &h.Installer, h.OpenDetail, sizeof h.OpenDetail);
  // The folder is opened only if the installer was, so e holds the first error and the checks
  // below serve both calls.
  if (e == WEXO_OK) e = wexo_open_files(h.Installer, &h.Files);
  if (e == WEXO_ERROR_NOT_FILES)
    throw UsageError(installer + ": the installer carries no folder (it was not packed with --files)");
  // Only the setup program reads the manifest and the pieces: a fault in them is one of the second
  // level, as verify reports it.
  if (e != WEXO_OK)
    throw NotSoundError(installer + ": nothing is extracted, since " + LibraryFault(e, h.Detail()),
                        kExitReaderRefuses);
  // Made only after the manifest has been read, so an installer that is refused above leaves
  // nothing on the disk.
  TempFolder folder(outDir);
  const std::size_t count = wexo_files_count(h.Files);
  Progress progress("wexo extract: inflating the folder", wexo_files_total_size(h.Files));
  std::vector<std::uint8_t> buffer(1u << 18);
  std::uint64_t done = 0;
  // The library has checked every name: no step up, no root, no drive, no stream, and each
  // entry's folder an earlier entry. The names join below the temporary folder only.
  const auto where = [&](const wexo_entry* entry) { return folder.Here() / PathOf(Local(entry->path)); };
  // Errors name the file where the user expects it, under outDir, and not under the temporary
  // folder's name.
  const auto shown = [&](const wexo_entry* entry) {
    return Utf8Of(PathOf(outDir) / PathOf(Local(entry->path)));
  };
  for (std::size_t i = 0; i < count; ++i) {
    const wexo_entry* entry = wexo_files_entry(h.Files, i);
    std::error_code error;
    // create_directory returns false without an error when the folder is there already. That is a
    // failure too, since each folder must be newly made here.
    if (entry->kind == WEXO_ENTRY_FOLDER && (!fs::create_directory(where(entry), error) || error))
      throw InputError(shown(entry), "cannot make the folder");
  }
  // The files run by run, one reader along each, so that each run inflates once.
  EntryReader reader(h.Files);
  for (std::size_t first = 0; first < count; ++first) {
    const wexo_entry* begins = wexo_files_entry(h.Files, first);
    // As in CheckContent, only the file that begins a run is acted on; the others are reached
    // through run_next.
    if (begins->kind != WEXO_ENTRY_FILE || begins->run != first) continue;
    for (std::size_t i = first; i < count; i = wexo_files_entry(h.Files, i)->run_next) {
      const wexo_entry* entry = wexo_files_entry(h.Files, i);
      NewFile out(where(entry), shown(entry));
      e = reader.Open(i);
      if (e != WEXO_OK) throw InputError(shown(entry), LibraryFault(e, ""));
      for (;;) {
        std::size_t got = 0;
        e = wexo_entry_read(reader.Get(), buffer.data(), buffer.size(), &got);
        // The fault may show only after many files are written. The exception still comes before
        // Commit, so even the sound files do not appear under outDir.
        if (e != WEXO_OK)
          throw NotSoundError(installer + ": nothing is extracted, since " +
                                  LibraryFault(e, wexo_entry_error_detail(reader.Get())),
                              kExitReaderRefuses);
        if (got == 0) break;
        out.Write(buffer.data(), got);
        done += got;
        progress.Update(done);
      }
      out.Close();
    }
  }
  progress.Finish();
  // Times and attributes last, the deepest first, so that writing into a folder does not move its
  // time and a read-only file is complete before it becomes one.
  for (std::size_t i = count; i-- > 0;) {
    const wexo_entry* entry = wexo_files_entry(h.Files, i);
    const fs::path target = folder.Here() / PathOf(Local(entry->path));
    SetWriteTime(target, entry->write_time);
    SetAttributes(target, entry->attributes);
  }
  // Nothing may be written into the folder after this. Until it succeeds the folder still has its
  // temporary name.
  folder.Commit();
}

// Lists the folder's entries in the manifest's order, as JSON or as lines of text. It returns only
// on success or after showing the help; each failure leaves as an exception whose type and code
// set the exit code.
int RunList(std::span<const std::string> arguments) {
  const CommandLine line = ParseCommandLine(arguments, {{"--json", {}, false}}, kListHelp);
  if (line.HelpShown) return kExitOk;
  const std::string& path = SingleOperand(line.Arguments, "the installer to list");
  // The view is never read from. Opening it makes a missing file an InputError, where the
  // library's open below would lead to NotSoundError.
  FileView probe(path);  // an input that cannot be read is reported as such, exit 3
  LibraryHandle h;
  wexo_error e = wexo_open_path_ex(path.c_str(), &h.Installer, h.OpenDetail, sizeof h.OpenDetail);
  if (e != WEXO_OK) throw NotSoundError(path + ": " + LibraryFault(e, h.Detail()));
  e = wexo_open_files(h.Installer, &h.Files);
  if (e == WEXO_ERROR_NOT_FILES)
    throw UsageError(path + ": the installer carries no folder (it was not packed with --files)");
  // The manifest is the setup program's alone: its faults are of the second level, as with verify.
  if (e != WEXO_OK) throw NotSoundError(path + ": " + LibraryFault(e, h.Detail()), kExitReaderRefuses);
  // Nothing is listed that the setup program would not install: every run is read to its files'
  // SHA-256s first, as verify reads them, so that list and verify give one verdict.
  if (const std::optional<std::string> fault = CheckContent(h.Files, "wexo list: checking the folder"))
    throw NotSoundError(path + ": " + *fault, kExitReaderRefuses);
  // Printing starts only here, after the whole check, so a faulty installer never leaves half a
  // list or an unclosed JSON array on the output.
  const bool json = line.Arguments.Has("--json");
  const std::size_t count = wexo_files_count(h.Files);
  if (json) std::cout << "[";
  for (std::size_t i = 0; i < count; ++i) {
    const wexo_entry* entry = wexo_files_entry(h.Files, i);
    const bool folder = entry->kind == WEXO_ENTRY_FOLDER;
    if (json) {
      // The separator goes before each object and not after it, so the last one has no trailing
      // comma.
      std::cout << (i == 0 ? "\n" : ",\n") << "  {\"path\": " << JsonText(entry->path)
                << ", \"kind\": " << (folder ? "\"folder\"" : "\"file\"") << ", \"size\": " << entry->size
                << ", \"readOnly\": " << ((entry->attributes & WEXO_ATTRIBUTE_READONLY) ? "true" : "false")
                << ", \"hidden\": " << ((entry->attributes & WEXO_ATTRIBUTE_HIDDEN) ? "true" : "false")
                << ", \"modified\": " << JsonText(FileTimeText(entry->write_time) + "Z");
      // Only files have a hash of their content, so a folder's object lacks this member.
      if (!folder)
        std::cout << ", \"sha256\": \""
                  << LowerHex(std::span<const std::uint8_t>(entry->sha256, sizeof entry->sha256)) << "\"";
      std::cout << "}";
      continue;
    }
    // As tar -tv: kind and attributes, size, time, path.
    char size[24];
    // The size is set right in 12 columns, so 1234 gets eight spaces before it. A longer number
    // widens the column; the largest 64-bit value has 20 digits and still fits the buffer.
    std::snprintf(size, sizeof size, "%12llu", static_cast<unsigned long long>(entry->size));
    // A read-only file begins with "-r-" and a hidden folder with "d-h". A folder's path also gets
    // a backslash at its end.
    std::cout << (folder ? 'd' : '-') << ((entry->attributes & WEXO_ATTRIBUTE_READONLY) ? 'r' : '-')
              << ((entry->attributes & WEXO_ATTRIBUTE_HIDDEN) ? 'h' : '-') << " " << size << " "
              << FileTimeText(entry->write_time) << " " << entry->path << (folder ? "\\" : "") << "\n";
  }
  // An empty folder gives "[]" on one line; otherwise the closing bracket goes on a line of its
  // own.
  if (json) std::cout << (count == 0 ? "]\n" : "\n]\n");
  return kExitOk;
}

}  // namespace wexo::cli
