/* What a path in a packed folder's manifest may be: the one rule the writer refuses a folder by and
 * the setup program's reader refuses a manifest by, so that nothing passes one and fails the other.
 * C99, header only. A path is UTF-8, relative, with '\\' between its names; each name must be one
 * that Windows can create as it is written and that means no more than a name: no drive, no
 * stream, no device, no step up, no trailing dot or blank that Windows would silently drop. */
#ifndef WEXO_NAMES_H
#define WEXO_NAMES_H

#include <stddef.h>
#include <stdint.h>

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

static inline int wexo_ascii_upper(unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

/* Whether the name (n bytes) is a device Windows opens instead of a file: CON, PRN, AUX, NUL,
 * COM0-9, LPT0-9 (and with the superscript digits ¹²³), CONIN$, CONOUT$, in any case, also with an
 * extension ("aux.txt") and blanks before it. */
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
      if (c < 0x20 || c == 0x7F) return "the name holds a control character";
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

#endif /* WEXO_NAMES_H */
