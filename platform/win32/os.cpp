// The Win32 services of the loader: boxes, the private temporary directory, the own path, image
// and command tail, and starting the setup program and waiting for it, with the queue served once a
// box has given the thread one. Every call that takes or gives text is a W call; the loader's UTF-8
// is converted here and nowhere else.
#include "platform/os.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "format/wexo_layout.h"
#include "format/wexo_rules.h"
#include "platform/errors.h"
#include "platform/pe_layout.h"
#include "platform/win32/private_security.h"
#include "platform/win32/scoped_handle.h"
#include "platform/win32/win_text.h"
#include "platform/win32/window_system.h"

namespace wexo {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD kDirectoryFlags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;

std::uint32_t LoadU32(const std::uint8_t* p) noexcept {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// What the run made is deleted through its own handle and never by name, so whatever has taken the
// name meanwhile stays. The held handle denies delete sharing, so the deleting one comes by way of
// a handle that asks no access sharing counts: taken while the held one is still open, it leads
// to the same file once that is closed.
win32::FileHandle HandleBeyond(HANDLE held, DWORD flags) noexcept {
  return win32::FileHandle(::ReOpenFile(held, FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll, flags));
}

// Deletes what a handle of HandleBeyond leads to, and closes it; a directory goes only once it is
// empty.
void DeleteThrough(win32::FileHandle beyond, DWORD flags) noexcept {
  if (!beyond.Valid()) return;
  const win32::FileHandle deleting(::ReOpenFile(beyond.Get(), DELETE | SYNCHRONIZE, kShareAll, flags));
  beyond.Reset();
  if (!deleting.Valid()) return;
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  ::SetFileInformationByHandle(deleting.Get(), FileDispositionInfo, &disposition, sizeof disposition);
}

// Deletes the file or directory a held handle leads to, through it, and lets go of the handle.
void DeleteHeld(win32::FileHandle& held, DWORD flags) noexcept {
  win32::FileHandle beyond = HandleBeyond(held.Get(), flags);
  held.Reset();
  DeleteThrough(std::move(beyond), flags);
}

// The run's private directory, held from its creation to its removal. Whatever way a run ends,
// a raise or the program's end included, the directory that was made goes with its owner.
class PrivateDirectory {
 public:
  PrivateDirectory() noexcept = default;
  ~PrivateDirectory() { Remove(); }
  PrivateDirectory(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(const PrivateDirectory&) = delete;
  PrivateDirectory& operator=(PrivateDirectory&& other) noexcept {
    Remove();
    path_.swap(other.path_);
    handle_ = std::move(other.handle_);
    return *this;
  }
  bool Held() const noexcept { return handle_.Valid(); }
  const std::wstring& Path() const noexcept { return path_; }
  /// Takes the directory just made at path, held by handle; nothing here can raise.
  void Adopt(std::wstring& path, win32::FileHandle handle) noexcept {
    Remove();
    path_.swap(path);
    handle_ = std::move(handle);
  }
  /// Removes the directory through its handle when it is empty (it fails, harmlessly, while the
  /// setup program has left something of its own in there) and lets go of it.
  void Remove() noexcept {
    if (handle_.Valid()) DeleteHeld(handle_, kDirectoryFlags);
    path_.clear();
  }

 private:
  std::wstring path_;
  win32::FileHandle handle_;
};

PrivateDirectory privateDirectory;

// A W call that fills a buffer of a given size: grown until the answer fits whole.
template <typename Call>
bool WholeText(Call call, std::wstring& text) {
  for (DWORD size = MAX_PATH + 1; size <= 0x10000; size *= 2) {
    text.resize(size);
    const DWORD length = call(text.data(), size);
    if (length == 0) return false;
    if (length < size) {
      text.resize(length);
      return true;
    }
  }
  return false;
}

// An elevated run must not work in the user's own %TEMP%, which every unelevated process of the
// user may change: it takes the system's temp directory, found from the system's Windows
// directory, not from any environment variable.
bool BaseDirectory(bool elevated, std::wstring& base) {
  if (elevated) {
    if (!WholeText([](wchar_t* b, DWORD n) { return ::GetSystemWindowsDirectoryW(b, n); }, base))
      return false;
    if (base.empty() || base.back() != L'\\') base += L'\\';
    base += L"Temp\\";
    return true;
  }
  return WholeText([](wchar_t* b, DWORD n) { return ::GetTempPathW(n, b); }, base);
}

// A fresh name per attempt; uniqueness comes from the exclusive create, not from the name.
DWORD NameSeed() noexcept {
  LARGE_INTEGER counter;
  ::QueryPerformanceCounter(&counter);
  return ::GetCurrentProcessId() * 2654435761u ^ static_cast<DWORD>(counter.QuadPart) ^ ::GetTickCount();
}

std::wstring Hex(DWORD value, int digits) {
  std::wstring text(static_cast<std::size_t>(digits), L'0');
  for (int i = 0; i < digits; ++i)
    text[static_cast<std::size_t>(digits - 1 - i)] = static_cast<wchar_t>(wexo_hex_digit(value >> (4 * i)));
  return text;
}

bool MakeDirectoryIn(PrivateDirectory& made) {
  const bool elevated = win32::ProcessIsElevated();
  std::wstring base;
  if (!BaseDirectory(elevated, base)) return false;
  win32::PrivateSecurity security;
  if (!security.Build(elevated)) return false;
  DWORD seed = NameSeed();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring directory = base + L"Wexo-" + Hex(seed, 8);
    seed = seed * 1103515245u + 12345u + NameSeed();
    // Converted before the directory exists: from its creation to its adoption nothing raises, so
    // no directory of the run is ever left without an owner.
    const std::wstring path = win32::FilePath(directory);
    // CreateDirectory fails on anything already there, a planted directory or link included.
    if (!::CreateDirectoryW(path.c_str(), security.Attributes())) {
      if (::GetLastError() == ERROR_ALREADY_EXISTS) continue;
      return false;
    }
    // Held without delete sharing, nobody can rename it or put another in its place until the run
    // lets go. What is opened must still be a plain directory: one swapped for a link in the
    // moment after its creation is refused, and, not being ours, left alone. The handle itself
    // asks no delete access, which would keep the setup program from taking the directory as its
    // working directory.
    win32::FileHandle h(::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      kDirectoryFlags, nullptr));
    if (!h.Valid()) return false;
    // Only the attributes: the full file information would also ask the volume's serial number,
    // which Wine fetches from another process.
    FILE_ATTRIBUTE_TAG_INFO info{};
    if (!::GetFileInformationByHandleEx(h.Get(), FileAttributeTagInfo, &info, sizeof info) ||
        (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (info.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      return false;
    }
    made.Adopt(directory, std::move(h));
    return true;
  }
  return false;
}

// Shows the box: the one place the loader calls into USER32 for it, loaded only now.
int ShowBoxW(const wchar_t* text, const wchar_t* caption, UINT style) noexcept {
  const win32::WindowSystem* user = win32::LoadWindowSystem();
  return user != nullptr ? user->MessageBoxW(nullptr, text, caption, style) : 0;
}

std::wstring FromCodePage(const char* text, UINT codePage) {
  const int length = static_cast<int>(std::strlen(text));
  if (length == 0) return {};
  // A code page the system lacks shows as the system's own, as every text did before the note.
  int units = ::MultiByteToWideChar(codePage, 0, text, length, nullptr, 0);
  if (units <= 0) {
    codePage = CP_ACP;
    units = ::MultiByteToWideChar(codePage, 0, text, length, nullptr, 0);
    if (units <= 0) return {};
  }
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(codePage, 0, text, length, wide.data(), units);
  return wide;
}

}  // namespace

int ShowMessageBox(const char* text, const char* caption, std::uint32_t style,
                   std::uint16_t codePage) noexcept {
  try {
    const std::wstring wideText = FromCodePage(text, codePage);
    if (caption == nullptr) return ShowBoxW(wideText.c_str(), nullptr, style);
    const std::wstring wideCaption = FromCodePage(caption, codePage);
    return ShowBoxW(wideText.c_str(), wideCaption.c_str(), style);
  } catch (...) {
    return 0;
  }
}

void PlayMessageBeep(std::uint32_t type) noexcept {
  if (const win32::WindowSystem* user = win32::LoadWindowSystem()) user->MessageBeep(type);
}

bool MakePrivateDirectory() {
  if (privateDirectory.Held()) return false;  // one per run
  PrivateDirectory made;                      // removed again if anything below raises
  if (!MakeDirectoryIn(made)) return false;
  privateDirectory = std::move(made);
  return true;
}

bool CreatePrivateFile(std::string& name, ByteFile& file) {
  if (!privateDirectory.Held()) return false;
  DWORD unique = NameSeed() & 0xFFFF;
  for (int attempt = 0; attempt < 0x10000; ++attempt, unique = (unique + 1) & 0xFFFF) {
    if (unique == 0) continue;
    std::string candidate = win32::Utf8(privateDirectory.Path() + L"\\QZV" + Hex(unique, 4) + L".tmp");
    try {
      if (!file.CreateNew(candidate)) continue;
    } catch (const EInOutError&) {
      return false;
    }
    name.swap(candidate);  // nothing raises once the file exists
    return true;
  }
  return false;
}

bool PrivateDirectoryEntries(std::vector<std::string>& names) {
  if (!privateDirectory.Held()) return false;
  WIN32_FIND_DATAW found;
  const win32::FindHandle search(
      ::FindFirstFileW(win32::FilePath(privateDirectory.Path() + L"\\*").c_str(), &found));
  if (!search.Valid()) return false;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(win32::Utf8(name));
  } while (::FindNextFileW(search.Get(), &found));
  return true;
}

void DeleteHeldFile(const std::string&, ByteFile& file) noexcept {
  if (!file.IsOpen()) return;
  win32::FileHandle beyond = HandleBeyond(reinterpret_cast<HANDLE>(file.NativeHandle()), 0);
  file.CloseQuietly();
  DeleteThrough(std::move(beyond), 0);
}

void RemovePrivateDirectory() noexcept { privateDirectory.Remove(); }

std::string SystemCodePageForm(std::string_view text) {
  const std::wstring wide = win32::Wide(text);
  if (wide.empty()) return {};
  // Flags 0: the best-fit mapping the system applies when it gives an ANSI program its command
  // line (GetCommandLineA and the runtime's argv).
  const int bytes = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                          nullptr, nullptr);
  if (bytes <= 0) return {};
  std::string ansi(static_cast<std::size_t>(bytes), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), ansi.data(), bytes, nullptr,
                        nullptr);
  const int units = ::MultiByteToWideChar(CP_ACP, 0, ansi.data(), bytes, nullptr, 0);
  if (units <= 0) return {};
  std::wstring back(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_ACP, 0, ansi.data(), bytes, back.data(), units);
  return win32::Utf8(back);
}

std::string OwnExecutablePath() {
  std::wstring path;
  // A cut result would name another file: it is refused, never used.
  for (DWORD size = MAX_PATH + 1;; size *= 2) {
    if (size > 0x10000) throw EInOutError(ERROR_FILENAME_EXCED_RANGE);
    path.resize(size);
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), size);
    if (length == 0) throw EInOutError(static_cast<int>(::GetLastError()));
    if (length < size) {
      path.resize(length);
      break;
    }
  }
  return win32::Utf8(path);
}

std::string RawCommandTail() {
  const wchar_t* p = ::GetCommandLineW();
  // The rule by which Windows itself finds the program name: a quoted name ends at the next
  // quotation mark, an unquoted one at the first blank.
  if (*p == L'"') {
    ++p;
    while (*p != L'\0' && *p != L'"') ++p;
    if (*p == L'"') ++p;
  } else {
    while (*p > L' ') ++p;
  }
  return win32::Utf8(p);
}

ImageHeaders RunningImageHeaders() noexcept {
  // The mapped image is the running program itself, so its own headers can be trusted to say how
  // long they are.
  const auto* base = reinterpret_cast<const std::uint8_t*>(::GetModuleHandleW(nullptr));
  if (base == nullptr) return {};
  const std::uint32_t newHeader = LoadU32(base + pe::kNewHeaderOffsetAt);
  const std::uint8_t* optional = base + newHeader + pe::kSignatureSize + pe::kFileHeaderSize;
  const std::uint16_t magic =
      static_cast<std::uint16_t>(optional[pe::kMagicAt] | optional[pe::kMagicAt + 1] << 8);
  ImageHeaders headers;
  headers.Bytes = {base, LoadU32(optional + pe::kSizeOfHeadersAt)};
  // A relocated image carries its new base in its headers.
  const bool wide = magic == pe::kMagicPe32Plus;
  headers.MayDifferOffset =
      static_cast<std::size_t>(optional - base) + (wide ? pe::kImageBaseAtPe32Plus : pe::kImageBaseAtPe32);
  headers.MayDifferSize = wide ? 8 : 4;
  return headers;
}

ImageDigestRecord RunningImageDigestRecord() noexcept {
  // The resource lives in the mapped image, so what is found here is what Windows started.
  const HRSRC found =
      ::FindResourceW(nullptr, L"" WEXO_DIGEST_RESOURCE_NAME, MAKEINTRESOURCEW(WEXO_DIGEST_RESOURCE_TYPE));
  if (found == nullptr) return {};
  const HGLOBAL loaded = ::LoadResource(nullptr, found);
  const void* bytes = loaded == nullptr ? nullptr : ::LockResource(loaded);
  ImageDigestRecord record;
  record.Found = true;
  if (bytes != nullptr)
    record.Bytes = {static_cast<const std::uint8_t*>(bytes), ::SizeofResource(nullptr, found)};
  return record;
}

void SetStartedProgramsEnvironment(const char* name, const std::string& value) {
  if (!::SetEnvironmentVariableW(win32::Wide(name).c_str(), win32::Wide(value).c_str()))
    throw EInOutError(static_cast<int>(::GetLastError()));
}

StartedProgram::~StartedProgram() { win32::ProcessHandle(reinterpret_cast<HANDLE>(handle_)); }

StartedProgram StartProgram(const std::string& program, const std::string& params) noexcept {
  try {
    const std::string line = ProgramCommandLine(program, params);
    if (line.empty()) return StartedProgram();
    std::wstring commandLine = win32::Wide(line);
    const std::wstring application = win32::Wide(program);
    // The program's own directory is the private one: its DLLs and relative opens resolve there,
    // not in the folder the installer was started from.
    const std::wstring directory = application.substr(0, application.find_last_of(L'\\'));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION process{};
    // The program is named as the application too, so that no search and no splitting at blanks
    // can pick another file.
    if (!::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          directory.c_str(), &startup, &process)) {
      return StartedProgram();
    }
    const win32::ProcessHandle thread(process.hThread);
    return StartedProgram(reinterpret_cast<std::intptr_t>(process.hProcess));
  } catch (...) {
    return StartedProgram();
  }
}

bool WaitForEndOrInput(const StartedProgram& program) noexcept {
  const HANDLE process = reinterpret_cast<HANDLE>(program.Handle());
  const win32::WindowSystem* user = win32::LoadedWindowSystem();
  if (user == nullptr) {
    // No box was shown, so USER32 was never loaded and this thread has no message queue: nothing
    // can arrive that would need serving.
    ::WaitForSingleObject(process, INFINITE);
    return true;
  }
  // MWMO_INPUTAVAILABLE also wakes for input that was already in the queue before the wait began,
  // which a plain wait would sleep through.
  const DWORD result =
      user->MsgWaitForMultipleObjectsEx(1, &process, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  if (result == WAIT_OBJECT_0 + 1) return false;
  // Ended, or a handle that cannot be waited on: waiting again would only spin.
  return true;
}

std::uint32_t ExitCodeOf(const StartedProgram& program) noexcept {
  DWORD code = 0;
  // A code that cannot be read reads as the generic failure that deployment tools know.
  if (!::GetExitCodeProcess(reinterpret_cast<HANDLE>(program.Handle()), &code)) return 1603;
  return code;
}

void DrainMessageQueue() noexcept {
  const win32::WindowSystem* user = win32::LoadedWindowSystem();
  if (user == nullptr) return;  // no queue without USER32
  MSG message;
  while (user->PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    user->TranslateMessage(&message);
    user->DispatchMessageW(&message);
  }
}

void AtProgramEnd(void (*routine)()) noexcept { std::atexit(routine); }

}  // namespace wexo
