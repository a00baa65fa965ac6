// The Win32 services of the loader: boxes, the private temporary directory, the own path and
// command tail, and starting the setup program and waiting for it, with the queue served once a
// box has given the thread one.
#include "platform/os.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

#include "platform/win32/window_system.h"

namespace wexo {

namespace {

// The directory this run made for its temporary file; empty while there is none. RemoveTempFile
// takes away this one and no other, so an empty %TEMP% of the user's is never removed.
char privateDirectory[MAX_PATH] = "";

// A guard for a handle the kernel gave out; closing it cannot fail in a way worth reporting.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE h) noexcept : h_(h) {}
  ~ScopedHandle() {
    if (h_ != nullptr && h_ != INVALID_HANDLE_VALUE) ::CloseHandle(h_);
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  HANDLE Get() const noexcept { return h_; }

 private:
  HANDLE h_;
};

// Room for one SID, as large as the platform lets a SID grow.
struct SidBuffer {
  alignas(DWORD) BYTE bytes[SECURITY_MAX_SID_SIZE];
};

// A DACL that lets in the current user, the Administrators and SYSTEM, and nobody else; its entries
// pass on to the file made inside. Everyone else is kept out, so nobody can drop a DLL beside the
// setup program or swap the program between its writing and its start.
class PrivateSecurity {
 public:
  bool Build() noexcept {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    const ScopedHandle tokenGuard(token);
    alignas(TOKEN_USER) BYTE userInfo[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    DWORD length = 0;
    if (!::GetTokenInformation(token, TokenUser, userInfo, sizeof userInfo, &length)) return false;
    const PSID user = reinterpret_cast<TOKEN_USER*>(userInfo)->User.Sid;

    DWORD size = sizeof admins_.bytes;
    if (!::CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins_.bytes, &size)) return false;
    size = sizeof system_.bytes;
    if (!::CreateWellKnownSid(WinLocalSystemSid, nullptr, system_.bytes, &size)) return false;

    const PSID members[] = {user, admins_.bytes, system_.bytes};
    if (!::InitializeAcl(reinterpret_cast<PACL>(acl_), sizeof acl_, ACL_REVISION)) return false;
    for (const PSID sid : members) {
      if (!::AddAccessAllowedAceEx(reinterpret_cast<PACL>(acl_), ACL_REVISION,
                                   OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, FILE_ALL_ACCESS, sid)) {
        return false;
      }
    }
    if (!::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION)) return false;
    if (!::SetSecurityDescriptorDacl(&descriptor_, TRUE, reinterpret_cast<PACL>(acl_), FALSE)) return false;
    // Protected: no entry of the shared temp directory is inherited on top of these three.
    if (!::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) return false;
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
    return true;
  }
  SECURITY_ATTRIBUTES* Attributes() noexcept { return &attributes_; }

 private:
  SidBuffer admins_{};
  SidBuffer system_{};
  alignas(DWORD) BYTE acl_[sizeof(ACL) + 3 * (sizeof(ACCESS_ALLOWED_ACE) + SECURITY_MAX_SID_SIZE)]{};
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
};

// A fresh name per attempt; uniqueness comes from the exclusive create, not from the name.
DWORD NameSeed() noexcept {
  LARGE_INTEGER counter;
  ::QueryPerformanceCounter(&counter);
  return ::GetCurrentProcessId() * 2654435761u ^ static_cast<DWORD>(counter.QuadPart) ^ ::GetTickCount();
}

bool MakePrivateDirectory(char (&directory)[MAX_PATH]) noexcept {
  char base[MAX_PATH];
  const DWORD length = ::GetTempPathA(MAX_PATH, base);
  if (length == 0 || length >= MAX_PATH) return false;
  PrivateSecurity security;
  if (!security.Build()) return false;
  DWORD seed = NameSeed();
  constexpr char kPrefix[] = "Wexo-";
  constexpr std::size_t kNameLength = sizeof kPrefix - 1 + 8;
  if (length + kNameLength >= MAX_PATH) return false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::memcpy(directory, base, length);
    std::memcpy(directory + length, kPrefix, sizeof kPrefix - 1);
    for (int i = 0; i < 8; ++i) directory[length + kNameLength - 1 - i] = "0123456789abcdef"[(seed >> (4 * i)) & 0xF];
    directory[length + kNameLength] = '\0';
    // CreateDirectory fails on anything already there, a planted directory or link included.
    if (::CreateDirectoryA(directory, security.Attributes())) return true;
    if (::GetLastError() != ERROR_ALREADY_EXISTS) return false;
    seed = seed * 1103515245u + 12345u + NameSeed();
  }
  return false;
}

// The directory part of a file name, without its last backslash.
void ParentOf(const char* name, char (&parent)[MAX_PATH]) noexcept {
  parent[0] = '\0';
  const char* slash = std::strrchr(name, '\\');
  if (slash == nullptr) return;
  const std::size_t n = static_cast<std::size_t>(slash - name);
  if (n >= MAX_PATH) return;
  std::memcpy(parent, name, n);
  parent[n] = '\0';
}

}  // namespace

int ShowMessageBox(const char* text, const char* caption, std::uint32_t style) noexcept {
  const win32::WindowSystem* user = win32::LoadWindowSystem();
  return user != nullptr ? user->MessageBoxA(nullptr, text, caption, style) : 0;
}

void PlayMessageBeep(std::uint32_t type) noexcept {
  if (const win32::WindowSystem* user = win32::LoadWindowSystem()) user->MessageBeep(type);
}

bool MakeTempFile(ShortText& name) noexcept {
  char directory[MAX_PATH];
  if (!MakePrivateDirectory(directory)) return false;
  char file[MAX_PATH];
  if (::GetTempFileNameA(directory, "QZV", 0, file) != 0) {
    if (std::strlen(file) <= ShortText::kMaxLength) {
      std::memcpy(privateDirectory, directory, sizeof directory);
      name = ShortText(file);
      return true;
    }
    ::DeleteFileA(file);
  }
  ::RemoveDirectoryA(directory);
  return false;
}

void RemoveTempFile(const ShortText& name) noexcept {
  ::DeleteFileA(name.CStr());
  char parent[MAX_PATH];
  ParentOf(name.CStr(), parent);
  if (privateDirectory[0] != '\0' && ::lstrcmpiA(parent, privateDirectory) == 0) {
    // Fails, harmlessly, while the setup program has left something of its own in there.
    ::RemoveDirectoryA(privateDirectory);
    privateDirectory[0] = '\0';
  }
}

ShortText OwnExecutablePath() {
  char path[MAX_PATH + 1];
  const DWORD length = ::GetModuleFileNameA(nullptr, path, sizeof path);
  return ShortText(std::string_view(path, length < sizeof path ? length : sizeof path - 1));
}

std::string RawCommandTail() {
  const char* p = ::GetCommandLineA();
  // The rule by which Windows itself finds the program name: a quoted name ends at the next
  // quotation mark, an unquoted one at the first blank.
  if (*p == '"') {
    ++p;
    while (*p != '\0' && *p != '"') ++p;
    if (*p == '"') ++p;
  } else {
    while (static_cast<unsigned char>(*p) > ' ') ++p;
  }
  return std::string(p);
}

StartedProgram::~StartedProgram() {
  if (handle_ != 0) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

StartedProgram StartProgram(const ShortText& program, const std::string& params) noexcept {
  try {
    // The program is named twice: as the application, so that no search and no splitting at
    // blanks can pick another file, and quoted at the front of its command line, where the setup
    // program looks for its own name.
    std::string commandLine = "\"" + program.Str() + "\" " + params;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOW;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessA(program.CStr(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &process)) {
      return StartedProgram();
    }
    ::CloseHandle(process.hThread);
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
  const DWORD result = user->MsgWaitForMultipleObjectsEx(1, &process, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  if (result == WAIT_OBJECT_0 + 1) return false;
  // Ended, or a handle that cannot be waited on: waiting again would only spin.
  return true;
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
