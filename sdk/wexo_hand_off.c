/* The command line the loader starts the setup program with: its own quoted name, then
 * WEXO_HAND_OFF_PATTERN filled in (the installer's path, the three offsets, the parameters).
 * The line is read back by walking the same pattern the loader fills, so that the two cannot
 * disagree on a blank or a field. */
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "wexo_setup.h"

#ifdef _WIN32
#include <windows.h>
#endif

static char* copy_of(const char* text, size_t length) {
  char* copy = (char*)malloc(length + 1);
  if (copy != NULL) {
    memcpy(copy, text, length);
    copy[length] = '\0';
  }
  return copy;
}

/* A decimal number as the loader writes it: an optional minus, digits, no leading blanks; it must
 * fit a signed 32-bit value. Leaves *p behind the digits. */
static int read_number(const char** p, int32_t* value) {
  const char* at = *p;
  const int negative = *at == '-';
  if (negative) ++at;
  if (*at < '0' || *at > '9') return 0;
  int64_t n = 0;
  while (*at >= '0' && *at <= '9') {
    n = n * 10 + (*at - '0');
    if (n > (int64_t)INT32_MAX + 1) return 0;
    ++at;
  }
  if (negative) n = -n;
  if (n > INT32_MAX || n < INT32_MIN) return 0;
  *value = (int32_t)n;
  *p = at;
  return 1;
}

/* The installer's path: in quotation marks when it holds a blank or a tab, bare otherwise. A
 * Windows path holds no quotation mark, so the first one after the opening one closes it. */
static int read_path(const char** p, const char** path, size_t* length) {
  const char* at = *p;
  if (*at == WEXO_HAND_OFF_QUOTE) {
    const char* close = strchr(at + 1, WEXO_HAND_OFF_QUOTE);
    if (close == NULL) return 0;
    *path = at + 1;
    *length = (size_t)(close - *path);
    *p = close + 1;
  } else {
    *path = at;
    while (*at != '\0' && !wexo_hand_off_blank((unsigned char)*at)) {
      if (*at == WEXO_HAND_OFF_QUOTE) return 0;
      ++at;
    }
    *length = (size_t)(at - *path);
    *p = at;
  }
  return *length > 0;
}

/* The conversion at f ("%s" or "%d"), or 0 for a literal character. */
static char conversion_at(const char* f) { return f[0] == '%' && (f[1] == 's' || f[1] == 'd') ? f[1] : 0; }

/* Whether only literals stand between f and the %s that ends the pattern. */
static int only_parameters_follow(const char* f) {
  const char* next = strchr(f, '%');
  return next != NULL && conversion_at(next) == 's' && next[2] == '\0';
}

void wexo_free_hand_off(wexo_hand_off* h) {
  if (h == NULL) return;
  free(h->installer);
  free(h->parameters);
  memset(h, 0, sizeof *h);
}

wexo_error wexo_parse_hand_off(const char* line, wexo_hand_off* out) {
  if (out == NULL) return WEXO_ERROR_USAGE;
  memset(out, 0, sizeof *out);
  if (line == NULL) return WEXO_ERROR_USAGE;
  const char* p = line;
  /* The program's own name, by the rule Windows itself applies to the first word. */
  if (*p == '"') {
    const char* close = strchr(p + 1, '"');
    p = close != NULL ? close + 1 : p + strlen(p);
  } else {
    while (*p != '\0' && !wexo_hand_off_blank((unsigned char)*p)) ++p;
  }
  while (wexo_hand_off_blank((unsigned char)*p)) ++p;

  int32_t offsets[WEXO_HAND_OFF_OFFSET_COUNT];
  int offsets_read = 0;
  const char* path = NULL;
  size_t path_length = 0;
  const char* parameters = NULL;
  for (const char* f = WEXO_HAND_OFF_PATTERN; *f != '\0'; ++f) {
    const char c = conversion_at(f);
    if (c == 0) {
      /* A line that ends right behind the last offset carries no parameters. */
      if (*p == '\0' && path != NULL && only_parameters_follow(f)) {
        parameters = p;
        break;
      }
      if (*p != *f) return WEXO_ERROR_COMMAND_LINE;
      ++p;
      continue;
    }
    ++f;
    if (c == 'd') {
      if (offsets_read == WEXO_HAND_OFF_OFFSET_COUNT || !read_number(&p, &offsets[offsets_read]))
        return WEXO_ERROR_COMMAND_LINE;
      ++offsets_read;
    } else if (f[1] == '\0') {
      parameters = p;
      p += strlen(p);
    } else {
      if (path != NULL || !read_path(&p, &path, &path_length)) return WEXO_ERROR_COMMAND_LINE;
    }
  }
  if (*p != '\0' || path == NULL || parameters == NULL || offsets_read != WEXO_HAND_OFF_OFFSET_COUNT)
    return WEXO_ERROR_COMMAND_LINE;

  out->installer = copy_of(path, path_length);
  out->parameters = copy_of(parameters, strlen(parameters));
  if (out->installer == NULL || out->parameters == NULL) {
    wexo_free_hand_off(out);
    return WEXO_ERROR_MEMORY;
  }
  out->messages_offset = offsets[WEXO_HAND_OFF_MESSAGES_OFFSET];
  out->setup_data_offset = offsets[WEXO_HAND_OFF_SETUP_DATA_OFFSET];
  out->installation_data_offset = offsets[WEXO_HAND_OFF_INSTALLATION_DATA_OFFSET];
  return WEXO_OK;
}

/* UTF-16 to UTF-8, refusing an unpaired surrogate: replacing it would name another file. */
static wexo_error utf8_of(const uint16_t* line, char** out) {
  size_t units = 0;
  while (line[units] != 0) ++units;
  if (units > ((size_t)-1 - 1) / 3) return WEXO_ERROR_MEMORY;
  /* No code unit takes more than three bytes; a pair takes four for two units. */
  char* utf8 = (char*)malloc(units * 3 + 1);
  if (utf8 == NULL) return WEXO_ERROR_MEMORY;
  size_t n = 0;
  for (size_t i = 0; i < units; ++i) {
    uint32_t c = line[i];
    if (c >= 0xDC00 && c <= 0xDFFF) {
      free(utf8);
      return WEXO_ERROR_COMMAND_LINE;
    }
    if (c >= 0xD800 && c <= 0xDBFF) {
      const uint32_t low = line[i + 1]; /* the terminating 0 when the line ends here */
      if (low < 0xDC00 || low > 0xDFFF) {
        free(utf8);
        return WEXO_ERROR_COMMAND_LINE;
      }
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      utf8[n++] = (char)c;
    } else if (c < 0x800) {
      utf8[n++] = (char)(0xC0 | c >> 6);
      utf8[n++] = (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      utf8[n++] = (char)(0xE0 | c >> 12);
      utf8[n++] = (char)(0x80 | (c >> 6 & 0x3F));
      utf8[n++] = (char)(0x80 | (c & 0x3F));
    } else {
      utf8[n++] = (char)(0xF0 | c >> 18);
      utf8[n++] = (char)(0x80 | (c >> 12 & 0x3F));
      utf8[n++] = (char)(0x80 | (c >> 6 & 0x3F));
      utf8[n++] = (char)(0x80 | (c & 0x3F));
    }
  }
  utf8[n] = '\0';
  *out = utf8;
  return WEXO_OK;
}

wexo_error wexo_parse_hand_off_utf16(const uint16_t* line, wexo_hand_off* out) {
  if (out == NULL) return WEXO_ERROR_USAGE;
  memset(out, 0, sizeof *out);
  if (line == NULL) return WEXO_ERROR_USAGE;
  char* utf8 = NULL;
  wexo_error e = utf8_of(line, &utf8);
  if (e != WEXO_OK) return e;
  e = wexo_parse_hand_off(utf8, out);
  free(utf8);
  return e;
}

#ifdef _WIN32

/* On Windows a wchar_t is one UTF-16 code unit. */
typedef char wexo_wchar_is_utf16[sizeof(wchar_t) == sizeof(uint16_t) ? 1 : -1];

wexo_error wexo_parse_hand_off_w(const wchar_t* line, wexo_hand_off* out) {
  return wexo_parse_hand_off_utf16((const uint16_t*)line, out);
}

wexo_error wexo_parse_own_command_line(wexo_hand_off* out) {
  return wexo_parse_hand_off_w(GetCommandLineW(), out);
}

#endif
