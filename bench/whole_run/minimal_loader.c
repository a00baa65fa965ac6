/* The reference of the whole-run benchmark: a loader that does the stub's job and nothing else.
 * Packed as the stub of an installer, it reads the payload marker and the index from its own file,
 * inflates the setup program into a temporary file, starts it with the installer's parameters,
 * waits for it and deletes the file. No box, no message table, no check beyond zlib's own, no
 * private directory.
 *
 * Built twice: as it is, and with WEXO_IMPORT_USER32, which only adds an import of USER32 that is
 * never called, to show what the import alone costs a process. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <zlib.h>

#include <string.h>

#define BUFFER_SIZE 32000

#ifdef WEXO_IMPORT_USER32
/* Never set: the branch keeps the import without ever taking it. */
volatile int wexoNever;
#endif

static unsigned long LoadU32(const unsigned char* p) {
  return p[0] | (unsigned long)p[1] << 8 | (unsigned long)p[2] << 16 | (unsigned long)p[3] << 24;
}

static int ReadAt(HANDLE file, unsigned long offset, void* buffer, DWORD size) {
  DWORD got = 0;
  return SetFilePointer(file, (LONG)offset, NULL, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
         ReadFile(file, buffer, size, &got, NULL) && got == size;
}

static int Inflate(HANDLE in, unsigned long size, HANDLE out) {
  static unsigned char input[BUFFER_SIZE], output[BUFFER_SIZE];
  z_stream stream;
  int result = Z_OK;
  memset(&stream, 0, sizeof stream);
  if (inflateInit(&stream) != Z_OK) return 0;
  while (result != Z_STREAM_END) {
    if (stream.avail_in == 0) {
      DWORD want = size < BUFFER_SIZE ? size : BUFFER_SIZE, got = 0;
      if (want == 0 || !ReadFile(in, input, want, &got, NULL) || got != want) break;
      size -= got;
      stream.next_in = input;
      stream.avail_in = got;
    }
    stream.next_out = output;
    stream.avail_out = BUFFER_SIZE;
    result = inflate(&stream, Z_NO_FLUSH);
    if (result != Z_OK && result != Z_STREAM_END) break;
    {
      DWORD produced = BUFFER_SIZE - stream.avail_out, put = 0;
      if (produced > 0 && (!WriteFile(out, output, produced, &put, NULL) || put != produced)) break;
    }
  }
  inflateEnd(&stream);
  return result == Z_STREAM_END;
}

/* The command tail after the program's own name, by the rule Windows splits it with. */
static const wchar_t* Tail(const wchar_t* p) {
  if (*p == L'"') {
    for (++p; *p != L'\0' && *p != L'"'; ++p) {
    }
    if (*p == L'"') ++p;
  } else {
    while (*p > L' ') ++p;
  }
  return p;
}

static int Run(void) {
  static wchar_t self[32768], directory[MAX_PATH], temp[MAX_PATH], command[32768];
  unsigned char marker[12], index[44];
  HANDLE file, out;
  STARTUPINFOW startup;
  PROCESS_INFORMATION process;
  int ok;
  DWORD length = GetModuleFileNameW(NULL, self, 32768);
  if (length == 0 || length >= 32768) return 2;
  file = CreateFileW(self, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  if (file == INVALID_HANDLE_VALUE) return 3;
  ok = ReadAt(file, 0x30, marker, sizeof marker) && memcmp(marker, "Wexo", 4) == 0 &&
       ReadAt(file, LoadU32(marker + 4), index, sizeof index) &&
       SetFilePointer(file, (LONG)LoadU32(index + 16), NULL, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
  if (!ok || GetTempPathW(MAX_PATH, directory) == 0 || GetTempFileNameW(directory, L"QZV", 0, temp) == 0) {
    CloseHandle(file);
    return 4;
  }
  out = CreateFileW(temp, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
  ok = out != INVALID_HANDLE_VALUE && Inflate(file, LoadU32(index + 20), out);
  if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
  CloseHandle(file);
  if (ok) {
    lstrcpyW(command, L"\"");
    lstrcatW(command, temp);
    lstrcatW(command, L"\"");
    lstrcatW(command, Tail(GetCommandLineW()));
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    ok = CreateProcessW(temp, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process);
    if (ok) {
      CloseHandle(process.hThread);
      WaitForSingleObject(process.hProcess, INFINITE);
      CloseHandle(process.hProcess);
    }
  }
  DeleteFileW(temp);
  return ok ? 0 : 5;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandTail, int show) {
  (void)instance;
  (void)previous;
  (void)commandTail;
  (void)show;
#ifdef WEXO_IMPORT_USER32
  if (wexoNever) MessageBeep(0);
#endif
  return Run();
}
