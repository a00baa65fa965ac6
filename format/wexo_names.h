/* What a path in a packed folder's manifest may be: the one rule the writer refuses a folder by,
 * the setup program's reader refuses a manifest by and the setup program checks its own lists by,
 * so that nothing passes one and fails another. C99, header only. A path is UTF-8, relative, with
 * '\\' between its names; each name must be one that Windows can create as it is written and that
 * means no more than a name: no drive, no stream, no device, no step up, no trailing dot or blank
 * that Windows would silently drop. Beside it: the names the setup program keeps, the comparison
 * by the one case folding (wexo_case_fold.h), the manifest's order, and the long form of a full
 * Windows path that the setup program and the stub write files by. */
#ifndef WEXO_NAMES_H
#define WEXO_NAMES_H

#include <stddef.h>
#include <stdint.h>

#include "wexo_case_fold.h"
#include "wexo_layout.h"

/* The decoded code point of the UTF-8 sequence at p (n bytes left), its length in *length; 0 with
 * *length 0 for a sequence that is not well-formed UTF-8 (overlong, a surrogate, past U+10FFFF). */
static inline uint32_t wexo_utf8_next(const unsigned char* p, size_t n, size_t* length) {
  uint32_t c;
  size_t need, i;
  *length = 0;
  if (n == 0) return 0;
  if (p[0] < 0x80) {
    *length = 1;
    return p[0];
  }
  if (p[0] >= 0xC2 && p[0] <= 0xDF) {
    need = 2;
    c = p[0] & 0x1Fu;
  } else if (p[0] >= 0xE0 && p[0] <= 0xEF) {
    need = 3;
    c = p[0] & 0x0Fu;
  } else if (p[0] >= 0xF0 && p[0] <= 0xF4) {
    need = 4;
    c = p[0] & 0x07u;
  } else {
    return 0;
  }
  if (n < need) return 0;
  for (i = 1; i < need; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 0;
    c = c << 6 | (p[i] & 0x3Fu);
  }
  if ((need == 3 && c < 0x800) || (need == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
      (c >= 0xD800 && c <= 0xDFFF))
    return 0;
  *length = need;
  return c;
}

/* The control characters no path and no product text holds: C0 (U+0000 to U+001F), DEL (U+007F)
 * and C1 (U+0080 to U+009F). Windows takes C1 in a name, but no one types it, and a name that
 * shows nothing where it holds something is a name to deceive with. */
static inline int wexo_is_control(uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

/* Whether the n bytes are well-formed UTF-8 without a control character. */
static inline int wexo_utf8_text_sound(const unsigned char* p, size_t n) {
  size_t at = 0, length;
  while (at < n) {
    const uint32_t c = wexo_utf8_next(p + at, n - at, &length);
    if (length == 0 || wexo_is_control(c)) return 0;
    at += length;
  }
  return 1;
}

static inline int wexo_ascii_upper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

/* Whether the name (n bytes) is a device Windows opens instead of a file: CON, PRN, AUX, NUL,
 * COM0-9, LPT0-9 (and with the superscript digits ¹²³), CONIN$, CONOUT$, in any case, also with an
 * extension or several ("aux.txt", "con.tar.gz": what stands before the first dot counts) and
 * with blanks between the device and the dot ("aux .txt"), which Windows drops. */
static inline int wexo_reserved_device_name(const unsigned char* name, size_t n) {
  static const char* const plain[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  size_t base = 0, i, k;
  while (base < n && name[base] != '.') ++base;
  while (base > 0 && name[base - 1] == ' ') --base;
  for (k = 0; k < sizeof plain / sizeof plain[0]; ++k) {
    const char* word = plain[k];
    for (i = 0; i < base && word[i] != '\0' && wexo_ascii_upper(name[i]) == (unsigned char)word[i]; ++i) {
    }
    if (i == base && word[i] == '\0') return 1;
  }
  if (base >= 4 && (wexo_ascii_upper(name[0]) == 'C' || wexo_ascii_upper(name[0]) == 'L')) {
    const char* word = wexo_ascii_upper(name[0]) == 'C' ? "COM" : "LPT";
    for (i = 0; i < 3 && wexo_ascii_upper(name[i]) == (unsigned char)word[i]; ++i) {
    }
    if (i == 3) {
      if (base == 4 && name[3] >= '0' && name[3] <= '9') return 1;
      /* U+00B9, U+00B2, U+00B3 in UTF-8. */
      if (base == 5 && name[3] == 0xC2 && (name[4] == 0xB9 || name[4] == 0xB2 || name[4] == 0xB3)) return 1;
    }
  }
  return 0;
}

/* Null when the path (n bytes, not NUL-terminated) may stand in a manifest, else a short English
 * reason. *at is set to the byte offset of the name at fault. */
static inline const char* wexo_path_fault(const char* path, size_t n, size_t* at) {
  const unsigned char* p = (const unsigned char*)path;
  size_t start = 0;
  *at = 0;
  if (n == 0) return "the path is empty";
  if (n > WEXO_ENTRY_PATH_MAX) return "the path is longer than 4096 bytes";
  while (start <= n) {
    size_t end = start, units = 0;
    *at = start;
    while (end < n && p[end] != '\\') {
      size_t length;
      const uint32_t c = wexo_utf8_next(p + end, n - end, &length);
      if (length == 0) return "the name is not valid UTF-8";
      if (wexo_is_control(c))
        return "the name holds a control character (U+0000 to U+001F, U+007F to U+009F)";
      if (c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*' || c == '/')
        return "the name holds one of < > : \" / | ? * (Windows reserves them; ':' would name a stream "
               "or a drive)";
      units += c >= 0x10000 ? 2 : 1;
      end += length;
    }
    if (end == start) return "the path has an empty name (a leading, doubled or trailing separator)";
    if ((end - start == 1 && p[start] == '.') || (end - start == 2 && p[start] == '.' && p[start + 1] == '.'))
      return "the name is . or .., which Windows reads as a step in the path";
    if (p[end - 1] == '.' || p[end - 1] == ' ')
      return "the name ends in a dot or a blank, which Windows drops";
    if (units > WEXO_ENTRY_NAME_MAX) return "the name is longer than 255 UTF-16 units";
    if (wexo_reserved_device_name(p + start, end - start))
      return "the name is a device name Windows reserves (CON, PRN, AUX, NUL, COM1, LPT1, ...)";
    start = end + 1;
  }
  return NULL;
}

/* --- The long form of a full Windows path. --- */
/* "\\?\" in front of a full path makes the system take it as it stands: it lifts the 260-unit
 * limit, and resolves no "." or ".." and drops no trailing dot or blank. A drive's path C:\x takes
 * the prefix as it is; a share's \\server\share\x becomes \\?\UNC\server\share\x. */
enum { WEXO_FULL_PATH_NONE, WEXO_FULL_PATH_DRIVE, WEXO_FULL_PATH_SHARE };

static inline int wexo_path_separator_unit(uint16_t c) { return c == '\\' || c == '/'; }

/* The root of a full path of n UTF-16 units, in the short or the long form alike ('/' taken for
 * '\\'), and at *rest where its long form goes on behind wexo_long_form_prefix: the drive letter, or
 * the separator in front of the server's name. WEXO_FULL_PATH_NONE for a relative path, "C:"
 * without a separator, a device path (\\.\) or a long form of neither a drive nor a share. */
static inline int wexo_full_path_root(const uint16_t* p, size_t n, size_t* rest) {
  const int long_form = n >= 4 && wexo_path_separator_unit(p[0]) && wexo_path_separator_unit(p[1]) &&
                        p[2] == '?' && wexo_path_separator_unit(p[3]);
  const size_t at = long_form ? 4 : 0;
  const uint16_t d = n > at ? p[at] : 0;
  if (n - at >= 3 && ((d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z')) && p[at + 1] == ':' &&
      wexo_path_separator_unit(p[at + 2])) {
    *rest = at;
    return WEXO_FULL_PATH_DRIVE;
  }
  if (long_form ? n - at >= 4 && p[at] == 'U' && p[at + 1] == 'N' && p[at + 2] == 'C' &&
                      wexo_path_separator_unit(p[at + 3])
                : n >= 3 && wexo_path_separator_unit(p[0]) && wexo_path_separator_unit(p[1]) && p[2] != '?' &&
                      p[2] != '.') {
    *rest = long_form ? at + 3 : 1;
    return WEXO_FULL_PATH_SHARE;
  }
  return WEXO_FULL_PATH_NONE;
}
/* How many units in front of a full path's drive letter are its long-form prefix: what a path
 * shown to a user, or compared with one a user gave, leaves out. 0 for every other path, a share's
 * long form too, whose plain form ("\\server") is no tail of it. */
static inline size_t wexo_long_form_length(const uint16_t* p, size_t n) {
  size_t rest = 0;
  return wexo_full_path_root(p, n, &rest) == WEXO_FULL_PATH_DRIVE ? rest : 0;
}

/* What goes in front of a full path's units from *rest on to make its long form. */
static inline const char* wexo_long_form_prefix(int root) {
  return root == WEXO_FULL_PATH_SHARE ? "\\\\?\\UNC" : "\\\\?\\";
}

/* --- Names the stock setup program keeps for itself at the top of the installation folder. --- */
#define WEXO_UNINSTALLER_NAME "wexo-uninstall.exe"
#define WEXO_UNINSTALL_LIST_NAME "wexo-uninstall.dat"

/* --- Case: Windows folders hold one of the names that differ only in case. --- */

/* The folded code point of the UTF-8 at p[*at] (a path wexo_path_fault passed), *at moved past it. */
static inline uint32_t wexo_fold_next(const unsigned char* p, size_t n, size_t* at) {
  size_t length;
  const uint32_t c = wexo_utf8_next(p + *at, n - *at, &length);
  *at += length != 0 ? length : 1;
  return wexo_case_fold(c);
}

/* Compares two paths (sound by wexo_path_fault) code point by folded code point: 0 when Windows
 * takes them for one name. An order, so that a reader may sort by it to find such pairs. */
static inline int wexo_path_fold_compare(const char* a, size_t an, const char* b, size_t bn) {
  const unsigned char* x = (const unsigned char*)a;
  const unsigned char* y = (const unsigned char*)b;
  size_t i = 0, j = 0;
  while (i < an && j < bn) {
    const uint32_t c = wexo_fold_next(x, an, &i), d = wexo_fold_next(y, bn, &j);
    if (c != d) return c < d ? -1 : 1;
  }
  return i < an ? 1 : j < bn ? -1 : 0;
}

/* Whether the path is one of the names the setup program keeps (WEXO_UNINSTALLER_NAME,
 * WEXO_UNINSTALL_LIST_NAME) in any case: a folder may not hold them at its top. */
static inline int wexo_setup_reserved_path(const char* path, size_t n) {
  static const char* const kept[] = {WEXO_UNINSTALLER_NAME, WEXO_UNINSTALL_LIST_NAME};
  size_t k;
  for (k = 0; k < sizeof kept / sizeof kept[0]; ++k) {
    size_t length = 0;
    while (kept[k][length] != '\0') ++length;
    if (wexo_path_fold_compare(path, n, kept[k], length) == 0) return 1;
  }
  return 0;
}

/* --- The manifest's order. --- */

/* Paths in the manifest's order: a folder's names sorted by their bytes, each folder's contents
 * right behind it. Comparing with the separator below every other byte gives exactly that order. */
static inline int wexo_path_order(const char* a, size_t an, const char* b, size_t bn) {
  size_t i;
  for (i = 0; i < an && i < bn; ++i) {
    const unsigned x = a[i] == '\\' ? 0u : (unsigned char)a[i];
    const unsigned y = b[i] == '\\' ? 0u : (unsigned char)b[i];
    if (x != y) return x < y ? -1 : 1;
  }
  return an == bn ? 0 : an < bn ? -1 : 1;
}

/* The bytes of the folder the path lies in (0 for a name at the top). */
static inline size_t wexo_path_parent_length(const char* path, size_t n) {
  while (n > 0 && path[n - 1] != '\\') --n;
  return n > 0 ? n - 1 : 0;
}

#endif /* WEXO_NAMES_H */
