/* An entry's long-form path below the installation folder, and its time and attributes as Windows
 * takes them. */
#include "wexo_target.h"

#include <stdlib.h>
#include <string.h>

#include "wexo_manifest.h"
#include "wexo_names.h"

#ifdef _WIN32
#include <windows.h>
#endif

/* The units written so far; out is null on the pass that only counts. */
typedef struct path_writer {
  uint16_t* out;
  size_t n;
} path_writer;

static void put(path_writer* w, uint16_t unit) {
  if (w->out != NULL) w->out[w->n] = unit;
  ++w->n;
}

/* The long form resolves no name and drops nothing: "." and ".." would reach the system as names,
 * an empty one as a doubled separator, and a trailing dot or blank would stay, making a name other
 * programs cannot open. */
static int bad_name(const uint16_t* name, size_t n) {
  return n == 0 || name[n - 1] == '.' || name[n - 1] == ' ';
}

/* The names of folder from units at, each behind a separator; a separator at its end is dropped. 0
 * for an empty, "." or ".." name. */
static int put_folder_names(path_writer* w, const uint16_t* at) {
  while (*at != 0) {
    size_t n = 0, i;
    while (at[n] != 0 && !wexo_path_separator_unit(at[n])) ++n;
    if (bad_name(at, n)) return 0;
    put(w, '\\');
    for (i = 0; i < n; ++i) put(w, at[i]);
    at += n;
    if (*at != 0) ++at; /* the separator; one at the very end stands for nothing */
    if (*at != 0 && wexo_path_separator_unit(*at)) return 0;
  }
  return 1;
}

/* relative, UTF-8 with '\\' between its names, behind a separator, as UTF-16. It must be a path the
 * manifest's rule lets stand: no stream, no device, no name Windows would change. */
static int put_relative(path_writer* w, const char* relative) {
  const unsigned char* p = (const unsigned char*)relative;
  size_t left = strlen(relative), fault_at;
  if (left == 0) return 1;
  if (wexo_path_fault(relative, left, &fault_at) != NULL) return 0;
  put(w, '\\');
  while (left > 0) {
    size_t length;
    const uint32_t c = wexo_utf8_next(p, left, &length);
    p += length;
    left -= length;
    if (c >= 0x10000) {
      put(w, (uint16_t)(0xD800 + ((c - 0x10000) >> 10)));
      put(w, (uint16_t)(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      put(w, (uint16_t)c);
    }
  }
  return 1;
}

/* One pass over the whole path; 0 when it cannot be given. */
static int build(path_writer* w, const uint16_t* folder, const char* relative) {
  const uint16_t* at;
  const char* prefix;
  size_t n = 0, rest, i;
  int root, volume_root;
  while (folder[n] != 0) ++n;
  /* An existing long form is taken apart like the short one, so both give the same path. */
  root = wexo_full_path_root(folder, n, &rest);
  if (root == WEXO_FULL_PATH_NONE) return 0;
  for (prefix = wexo_long_form_prefix(root), i = 0; prefix[i] != '\0'; ++i) put(w, (uint16_t)prefix[i]);
  at = folder + rest;
  if (root == WEXO_FULL_PATH_DRIVE) {
    put(w, at[0]);
    put(w, ':');
    at += 3;
    volume_root = 1;
  } else {
    /* \\server\share: both names must be there; what follows them is the folder's. */
    size_t names = 0;
    const uint16_t* scan;
    ++at;
    for (scan = at; *scan != 0; ++scan)
      if (!wexo_path_separator_unit(*scan) && (scan == at || wexo_path_separator_unit(scan[-1]))) ++names;
    if (names < 2) return 0;
    volume_root = 0;
  }
  {
    const size_t before = w->n;
    if (!put_folder_names(w, at)) return 0;
    if (!put_relative(w, relative)) return 0;
    /* A drive's root is only a folder with its separator: "\\?\C:" names the volume itself. */
    if (volume_root && w->n == before) put(w, '\\');
  }
  return 1;
}

wexo_error wexo_long_path_utf16(const uint16_t* folder, const char* relative, uint16_t* out, size_t out_count,
                                size_t* length) {
  path_writer count = {NULL, 0};
  if (length != NULL) *length = 0;
  if (folder == NULL || length == NULL || (out == NULL && out_count > 0)) return WEXO_ERROR_USAGE;
  if (relative == NULL) relative = "";
  if (!build(&count, folder, relative) || count.n > WEXO_LONG_PATH_MAX) return WEXO_ERROR_USAGE;
  *length = count.n;
  if (out_count <= count.n) return WEXO_ERROR_USAGE;
  {
    path_writer write = {out, 0};
    build(&write, folder, relative);
    out[write.n] = 0;
  }
  return WEXO_OK;
}

uint32_t wexo_windows_attributes(uint32_t attributes) {
  const uint32_t kept = attributes & (WEXO_ATTRIBUTE_READONLY | WEXO_ATTRIBUTE_HIDDEN);
  /* The manifest's bits are Windows' own: read-only 0x1, hidden 0x2. */
  return kept != 0 ? kept : 0x80u;
}

void wexo_entry_basic_info(const wexo_entry* entry, wexo_basic_info* out) {
  memset(out, 0, sizeof *out);
  if (entry->write_time <= (uint64_t)INT64_MAX) out->last_write_time = (int64_t)entry->write_time;
  out->attributes = wexo_windows_attributes(entry->attributes);
}

void wexo_filetime_split(uint64_t time, uint32_t* low, uint32_t* high) {
  *low = (uint32_t)(time & 0xFFFFFFFFu);
  *high = (uint32_t)(time >> 32);
}

/* The manifest's rule, so that the epoch is written once (format/wexo_manifest.h). */
void wexo_filetime_to_unix(uint64_t time, int64_t* seconds, uint32_t* nanoseconds) {
  wexo_write_time_to_unix(time, seconds, nanoseconds);
}

#ifdef _WIN32
const wchar_t* wexo_plain_path_w(const wchar_t* path) {
  if (path == NULL) return NULL;
  return path + wexo_long_form_length((const uint16_t*)path, wcslen(path));
}

wchar_t* wexo_long_path_w(const wchar_t* folder, const char* relative) {
  size_t length = 0;
  wchar_t* path;
  /* wchar_t is one UTF-16 unit on Windows. */
  const uint16_t* units = (const uint16_t*)folder;
  if (wexo_long_path_utf16(units, relative, NULL, 0, &length) != WEXO_OK && length == 0) return NULL;
  path = (wchar_t*)malloc((length + 1) * sizeof *path);
  if (path == NULL) return NULL;
  if (wexo_long_path_utf16(units, relative, (uint16_t*)path, length + 1, &length) != WEXO_OK) {
    free(path);
    return NULL;
  }
  return path;
}

int wexo_apply_entry_info(void* handle, const wexo_entry* entry) {
  wexo_basic_info values;
  FILE_BASIC_INFO info;
  wexo_entry_basic_info(entry, &values);
  memset(&info, 0, sizeof info);
  info.CreationTime.QuadPart = values.creation_time;
  info.LastAccessTime.QuadPart = values.last_access_time;
  info.LastWriteTime.QuadPart = values.last_write_time;
  info.ChangeTime.QuadPart = values.change_time;
  info.FileAttributes = values.attributes != FILE_ATTRIBUTE_NORMAL ? values.attributes : 0;
  return SetFileInformationByHandle((HANDLE)handle, FileBasicInfo, &info, sizeof info) ? 1 : 0;
}
#endif
