/* Where a packed folder's entries go on Windows and what they carry there: an entry's path below
 * the installation folder as UTF-16 in the long form (\\?\), which lifts the 260-character limit,
 * and the entry's time and attributes as the system takes them. C99; the conversions build and are
 * tested on any host, the calls on a handle exist on Windows only.
 *
 *   wchar_t *path = wexo_long_path_w(folder, e->path);          (free it)
 *   HANDLE h = CreateFileW(path, GENERIC_WRITE | FILE_WRITE_ATTRIBUTES, 0, NULL, CREATE_NEW, ...);
 *   ... write the content through wexo_entry_read ...
 *   wexo_apply_entry_info(h, e);                                 (after the last write)
 */
#ifndef WEXO_TARGET_H
#define WEXO_TARGET_H

#include <stddef.h>
#include <stdint.h>

#include "wexo_files.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The most UTF-16 units a long-form path may take, its NUL not counted. */
#define WEXO_LONG_PATH_MAX 32767

/* The full path of relative below folder as NUL-terminated UTF-16 in the long form:
 * "\\?\C:\folder\relative" for a folder "C:\folder", "\\?\UNC\server\share\folder\relative" for
 * "\\server\share\folder"; a folder already in the long form gives the same as its short form.
 * folder is a full path (GetFullPathNameW gives one), in UTF-16 code units, '/' taken for '\\';
 * none of its names may be empty, "." or "..", or end in a dot or a blank, which the long form
 * would neither resolve nor drop (GetFullPathNameW gives none of them). relative is
 * UTF-8 with '\\' between its names, a path the manifest's rule lets stand (wexo_entry.path always
 * is: no stream, no device name, no step up), or "" for the folder itself.
 * *length receives the units the path takes without its NUL. WEXO_OK with out filled when
 * out_count exceeds *length; WEXO_ERROR_USAGE, out untouched, when it does not (call with 0 to
 * learn *length). WEXO_ERROR_USAGE with *length 0 when folder is no full path (relative, "C:"
 * without a separator, a device path "\\.\", a long form of neither a drive nor a share), a name
 * of it is one of those above, relative breaks the manifest's rule, or the path would take more
 * than WEXO_LONG_PATH_MAX units. */
wexo_error wexo_long_path_utf16(const uint16_t* folder, const char* relative, uint16_t* out, size_t out_count,
                                size_t* length);

/* Windows' attribute bits for an entry: WEXO_ATTRIBUTE_READONLY and _HIDDEN are FILE_ATTRIBUTE_
 * READONLY (0x1) and _HIDDEN (0x2); an entry with neither gets FILE_ATTRIBUTE_NORMAL (0x80), which
 * clears what the system set when it made the file. */
uint32_t wexo_windows_attributes(uint32_t attributes);

/* The fields of FILE_BASIC_INFO, as SetFileInformationByHandle(FileBasicInfo) takes them: a time
 * of 0 leaves that time as it is. */
typedef struct wexo_basic_info {
  int64_t creation_time;
  int64_t last_access_time;
  int64_t last_write_time;
  int64_t change_time;
  uint32_t attributes;
} wexo_basic_info;

/* What an entry sets on its file or folder: its write time (a time past what Windows holds, above
 * 2^63 - 1, leaves the time as it is), its attributes (wexo_windows_attributes), the other times
 * left as they are. */
void wexo_entry_basic_info(const wexo_entry* entry, wexo_basic_info* out);

/* A FILETIME's two halves, as SetFileTime's FILETIME holds them. */
void wexo_filetime_split(uint64_t time, uint32_t* low, uint32_t* high);
/* A FILETIME (100 ns steps since 1601-01-01 UTC) as POSIX time: whole seconds since 1970 (negative
 * before) and the nanoseconds in that second (0 to 999,999,900). */
void wexo_filetime_to_unix(uint64_t time, int64_t* seconds, uint32_t* nanoseconds);

#ifdef _WIN32
#include <wchar.h>
/* wexo_long_path_utf16 of folder and relative in a buffer of its own (free it); null on any error
 * it gives, or out of memory. */
wchar_t* wexo_long_path_w(const wchar_t* folder, const char* relative);
/* path without the long-form prefix in front of its drive letter, as a user writes it (a pointer
 * into path); path itself when it has none. */
const wchar_t* wexo_plain_path_w(const wchar_t* path);
/* Sets wexo_entry_basic_info of entry on handle (a HANDLE opened with FILE_WRITE_ATTRIBUTES) by
 * SetFileInformationByHandle. Set it after the last write: a write moves the write time, and a
 * folder's time moves with every name made in it. For a file made for the entry: attributes of
 * FILE_ATTRIBUTE_NORMAL are left as the new file has them (the archive mark, as a copy leaves it),
 * which spares Wine a write of its attribute store per file. Returns 1, or 0 with GetLastError's
 * code. */
int wexo_apply_entry_info(void* handle, const wexo_entry* entry);
#endif

#ifdef __cplusplus
}
#endif

#endif /* WEXO_TARGET_H */
