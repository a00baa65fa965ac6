/* The Wine tests' setup program: writes what it was started with into the log that a /LOG=FILE
 * parameter names (it reaches it through the installer's command tail), and ends.
 *
 * Log lines, in UTF-8: commandline= its full command line as GetCommandLineW gives it; self= its
 * own path; cwd= its working directory; sha256= the hash of its own file, so the test can tell that
 * the loader extracted it whole; started= the time it began, in nanoseconds since 1970 (for the
 * speed figures only); quit= how many quit messages it posted; user= its user's SID and dacl= the
 * access list of the directory it lies in, both as SDDL. A parameter /EXIT=N makes N its exit code;
 * /WAIT=FILE makes it wait, once the log is written, until FILE exists (for 25 s at most).
 *
 * Before it writes the log it posts a quit message to every thread of the process that started it
 * and then lingers a moment: a loader that ended its wait on either would be gone before the log
 * is there, and the test would see that. */
#define _WIN32_WINNT 0x0602
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <tlhelp32.h>
#include <wincrypt.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Nanoseconds since 1970, from the clock the host's own tools read as well. */
static unsigned long long NowNs(void) {
  FILETIME now;
  ULARGE_INTEGER t;
  GetSystemTimePreciseAsFileTime(&now);
  t.LowPart = now.dwLowDateTime;
  t.HighPart = now.dwHighDateTime;
  return (t.QuadPart - 116444736000000000ULL) * 100;
}

/* The value of a parameter NAME (such as "/LOG="): up to the next blank, or inside quotation marks. */
static int FindValue(const wchar_t* line, const wchar_t* name, wchar_t* value, size_t size) {
  const wchar_t* p = line;
  const size_t skip = wcslen(name);
  while ((p = wcsstr(p, name)) != NULL) {
    const int quotedToken = p > line && p[-1] == L'"';
    const wchar_t* v = p + skip;
    size_t n = 0;
    if (p > line && p[-1] != L' ' && p[-1] != L'\t' && !quotedToken) {
      p = v;
      continue;
    }
    if (*v == L'"') {
      ++v;
      while (v[n] != L'\0' && v[n] != L'"') ++n;
    } else if (quotedToken) {
      while (v[n] != L'\0' && v[n] != L'"') ++n;
    } else {
      while (v[n] != L'\0' && v[n] != L' ' && v[n] != L'\t') ++n;
    }
    if (n == 0 || n >= size) return 0;
    memcpy(value, v, n * sizeof *v);
    value[n] = L'\0';
    return 1;
  }
  return 0;
}

static void WriteUtf8(FILE* out, const char* key, const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, NULL, 0, NULL, NULL);
  char* utf8 = (char*)malloc((size_t)(n > 0 ? n : 1));
  utf8[0] = '\0';
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, n, NULL, NULL);
  fprintf(out, "%s=%s\n", key, utf8);
  free(utf8);
}

static int Sha256OfFile(const wchar_t* path, char* hex) {
  HCRYPTPROV provider;
  HCRYPTHASH hash;
  BYTE buffer[65536];
  BYTE digest[32];
  DWORD got = 0;
  DWORD size = sizeof digest;
  DWORD i;
  int ok = 0;
  HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                            OPEN_EXISTING, 0, NULL);
  if (file == INVALID_HANDLE_VALUE) return 0;
  if (CryptAcquireContextA(&provider, NULL, NULL, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) {
    if (CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash)) {
      ok = 1;
      while (ok && ReadFile(file, buffer, sizeof buffer, &got, NULL) && got > 0) {
        ok = CryptHashData(hash, buffer, got, 0) != 0;
      }
      ok = ok && CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0);
      CryptDestroyHash(hash);
    }
    CryptReleaseContext(provider, 0);
  }
  CloseHandle(file);
  for (i = 0; ok && i < 32; ++i) sprintf(hex + 2 * i, "%02x", digest[i]);
  return ok;
}

/* The user's SID and the DACL of the directory that holds path, as SDDL texts. */
static void WriteSecurity(FILE* out, const wchar_t* path) {
  wchar_t directory[32768];
  wchar_t* slash;
  char* text = NULL;
  HANDLE token;
  BYTE user[256];
  DWORD length = 0;
  PSECURITY_DESCRIPTOR descriptor = NULL;
  PACL dacl = NULL;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    if (GetTokenInformation(token, TokenUser, user, sizeof user, &length) &&
        ConvertSidToStringSidA(((TOKEN_USER*)user)->User.Sid, &text)) {
      fprintf(out, "user=%s\n", text);
      LocalFree(text);
    }
    CloseHandle(token);
  }
  lstrcpynW(directory, path, sizeof directory / sizeof directory[0]);
  slash = wcsrchr(directory, L'\\');
  if (slash != NULL) *slash = L'\0';
  if (GetNamedSecurityInfoW(directory, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, NULL, NULL, &dacl, NULL,
                            &descriptor) == ERROR_SUCCESS &&
      ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1,
                                                           DACL_SECURITY_INFORMATION, &text, NULL)) {
    fprintf(out, "dacl=%s\n", text);
    LocalFree(text);
  }
  if (descriptor != NULL) LocalFree(descriptor);
}

/* Posts WM_QUIT to every thread of the parent process; returns how many got one. */
static int PostQuitToParent(void) {
  const DWORD self = GetCurrentProcessId();
  DWORD parent = 0;
  int posted = 0;
  PROCESSENTRY32 process;
  THREADENTRY32 thread;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS | TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  process.dwSize = sizeof process;
  if (Process32First(snapshot, &process)) {
    do {
      if (process.th32ProcessID == self) parent = process.th32ParentProcessID;
    } while (Process32Next(snapshot, &process));
  }
  thread.dwSize = sizeof thread;
  if (parent != 0 && Thread32First(snapshot, &thread)) {
    do {
      if (thread.th32OwnerProcessID == parent && PostThreadMessageA(thread.th32ThreadID, WM_QUIT, 0, 0))
        ++posted;
    } while (Thread32Next(snapshot, &thread));
  }
  CloseHandle(snapshot);
  return posted;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandTail, int show) {
  const unsigned long long started = NowNs();
  const wchar_t* line = GetCommandLineW();
  static wchar_t logPath[32768];
  static wchar_t self[32768];
  static wchar_t cwd[32768];
  static wchar_t waitPath[32768];
  wchar_t exitText[16];
  char hex[65] = "";
  FILE* out;
  int posted;
  (void)instance;
  (void)previous;
  (void)commandTail;
  (void)show;
  if (!FindValue(line, L"/LOG=", logPath, sizeof logPath / sizeof logPath[0])) return 2;
  GetModuleFileNameW(NULL, self, sizeof self / sizeof self[0]);
  GetCurrentDirectoryW(sizeof cwd / sizeof cwd[0], cwd);
  posted = PostQuitToParent();
  Sleep(300);
  out = _wfopen(logPath, L"wb");
  if (out == NULL) return 3;
  fprintf(out, "started=%llu\n", started);
  WriteUtf8(out, "commandline", line);
  WriteUtf8(out, "self", self);
  WriteUtf8(out, "cwd", cwd);
  fprintf(out, "sha256=%s\n", Sha256OfFile(self, hex) ? hex : "unreadable");
  fprintf(out, "quit=%d\n", posted);
  WriteSecurity(out, self);
  fclose(out);
  if (FindValue(line, L"/WAIT=", waitPath, sizeof waitPath / sizeof waitPath[0])) {
    const DWORD start = GetTickCount();
    while (GetFileAttributesW(waitPath) == INVALID_FILE_ATTRIBUTES && GetTickCount() - start < 25000)
      Sleep(10);
  }
  return FindValue(line, L"/EXIT=", exitText, sizeof exitText / sizeof exitText[0]) ? _wtoi(exitText) : 0;
}
