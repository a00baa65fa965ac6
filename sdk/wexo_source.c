/* Reading the installer from a file (Win32 or stdio) or from memory. */
#if !defined(_WIN32) && !defined(_FILE_OFFSET_BITS)
#define _FILE_OFFSET_BITS 64
#endif
#if !defined(_WIN32) && !defined(_POSIX_C_SOURCE)
/* Feature macros count only when set before the first system header, so both stand above every
   include; under a strict C mode fileno and pread could otherwise go undeclared. */
#define _POSIX_C_SOURCE 200809L
#endif

#include "wexo_source.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

/* Returns WEXO_ERROR_OPEN whatever happens to the text, so callers can return its result directly.
   A text longer than detail_size is cut but still terminated. */
static wexo_error open_failed(char* detail, size_t detail_size, const char* path, const char* what,
                              const char* system_text, unsigned long code) {
  if (detail != NULL && detail_size > 0)
    snprintf(detail, detail_size, "\"%s\" %s: %s (system error %lu)", path, what, system_text, code);
  return WEXO_ERROR_OPEN;
}

/* Borrows data without copying it: the buffer must outlive the source, and closing leaves it
   alone. */
void wexo_source_open_memory(wexo_source* source, const void* data, size_t size) {
  source->memory = (const uint8_t*)data;
  source->size = size;
  source->file = NULL;
}

#ifdef _WIN32

/* The system's text for a GetLastError code, without its line end. */
static wexo_error os_failed(char* detail, size_t detail_size, const char* path, const char* what,
                            DWORD code) {
  char text[256];
  /* Without IGNORE_INSERTS a message holding placeholders such as %1 would need arguments, and
     none are passed here. */
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL, code, 0, text,
                           sizeof text, NULL);
  /* "Access is denied.\r\n" becomes "Access is denied", so the error number can follow on the same
     line. */
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '.'))
    --n;
  text[n] = '\0';
  return open_failed(detail, detail_size, path, what, n > 0 ? text : "no text for this error", code);
}

wexo_error wexo_source_open_path(wexo_source* source, const char* path, char* detail, size_t detail_size) {
  /* Every failing return below then leaves file NULL, which makes a later close harmless. */
  memset(source, 0, sizeof *source);
  /* The length of -1 counts the terminator too, so even an empty path gives 1 and only a failure
     gives 0. */
  const int wide_length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, NULL, 0);
  if (wide_length <= 0) return os_failed(detail, detail_size, path, "is no UTF-8 path", GetLastError());
  wchar_t* wide = (wchar_t*)malloc((size_t)wide_length * sizeof *wide);
  if (wide == NULL) return WEXO_ERROR_MEMORY;
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, wide_length);
  /* Readers may share the file, writers may not: while the setup program reads, nobody changes
   * the bytes it has checked. */
  const HANDLE file =
      CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  /* Taken before free, which may change the thread's last error. */
  const DWORD open_error = GetLastError();
  free(wide);
  if (file == INVALID_HANDLE_VALUE)
    return os_failed(detail, detail_size, path, "cannot be opened", open_error);
  LARGE_INTEGER size;
  /* A pipe or console can be opened by name too, but has no fixed size or positions to read from. */
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return open_failed(detail, detail_size, path, "is no file", "not a file on a disk", 0);
  }
  if (!GetFileSizeEx(file, &size) || size.QuadPart < 0) {
    const DWORD size_error = GetLastError();
    CloseHandle(file);
    return os_failed(detail, detail_size, path, "has no size", size_error);
  }
  source->file = file;
  source->size = (uint64_t)size.QuadPart;
  return WEXO_OK;
}

/* Each read carries its own offset (OVERLAPPED on a handle opened for ordinary I/O), so readers on
 * several threads never share a file position. */
static int read_file_at(void* file, uint64_t offset, void* destination, size_t count) {
  uint8_t* to = (uint8_t*)destination;
  while (count > 0) {
    /* ReadFile counts in 32 bits, so larger reads go in pieces of at most 1 GiB; 2.5 GiB takes
       three. */
    const DWORD want = count > 0x40000000u ? 0x40000000u : (DWORD)count;
    OVERLAPPED at;
    DWORD got = 0;
    memset(&at, 0, sizeof at);
    /* Offset 0x123456789 splits into 0x23456789 here and 1 in OffsetHigh. */
    at.Offset = (DWORD)offset;
    at.OffsetHigh = (DWORD)(offset >> 32);
    /* A read of nothing means the end of the file; without that test the loop would never finish. */
    if (!ReadFile((HANDLE)file, to, want, &got, &at) || got == 0) return 0;
    to += got;
    offset += got;
    count -= got;
  }
  return 1;
}

/* Clearing file makes a second close do nothing. */
void wexo_source_close(wexo_source* source) {
  if (source->file != NULL) CloseHandle((HANDLE)source->file);
  source->file = NULL;
}

#else

wexo_error wexo_source_open_path(wexo_source* source, const char* path, char* detail, size_t detail_size) {
  memset(source, 0, sizeof *source);
  FILE* file = fopen(path, "rb");
  if (file == NULL) {
    /* Kept at once, since later library calls may overwrite errno. */
    const int code = errno;
    return open_failed(detail, detail_size, path, "cannot be opened", strerror(code), (unsigned long)code);
  }
  struct stat status;
  /* Asks about the open descriptor, not the path, which could name another file by now. */
  if (fstat(fileno(file), &status) != 0) {
    const int code = errno;
    fclose(file);
    return open_failed(detail, detail_size, path, "has no status", strerror(code), (unsigned long)code);
  }
  /* fopen can succeed on a directory for reading, so the type is checked here. */
  if (!S_ISREG(status.st_mode) || status.st_size < 0) {
    fclose(file);
    return open_failed(detail, detail_size, path, "is no file", "not an ordinary file", 0);
  }
  source->file = file;
  source->size = (uint64_t)status.st_size;
  return WEXO_OK;
}

/* pread carries its own offset, so readers on several threads never share a file position; the
 * stream's buffer is never used. */
static int read_file_at(void* file, uint64_t offset, void* destination, size_t count) {
  const int descriptor = fileno((FILE*)file);
  uint8_t* to = (uint8_t*)destination;
  while (count > 0) {
    const ssize_t got = pread(descriptor, to, count, (off_t)offset);
    /* A signal came before any byte was read; nothing has advanced, so the same read is repeated. */
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return 0;
    to += got;
    offset += (uint64_t)got;
    count -= (size_t)got;
  }
  return 1;
}

void wexo_source_close(wexo_source* source) {
  if (source->file != NULL) fclose((FILE*)source->file);
  source->file = NULL;
}

#endif

wexo_error wexo_source_read(wexo_source* source, uint64_t offset, void* destination, size_t count) {
  /* Subtracting avoids the wrap that offset + count could suffer. With size 100 and offset 90, a
     count of 10 passes and 11 is refused. */
  if (offset > source->size || count > source->size - offset) return WEXO_ERROR_READ;
  if (count == 0) return WEXO_OK;
  if (source->memory != NULL) {
    memcpy(destination, source->memory + offset, count);
    return WEXO_OK;
  }
  return read_file_at(source->file, offset, destination, count) ? WEXO_OK : WEXO_ERROR_READ;
}
