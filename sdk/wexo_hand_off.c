/* The command line the loader starts the setup program with:
 *   "<own name>" /KT2 <installer> <messages offset> <setup data offset> <installation data offset>
 * <parameters> The installer path stands in quotation marks when it holds a blank or a tab; a Windows path
 * never holds a quotation mark itself, so the first one after the opening one closes it. */
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "wexo_setup.h"

#ifdef _WIN32
#include <windows.h>
#endif

static int is_blank(char c) { return c == ' ' || c == '\t'; }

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
    while (*p != '\0' && !is_blank(*p)) ++p;
  }
  while (is_blank(*p)) ++p;
  const size_t switch_length = sizeof WEXO_HAND_OFF_SWITCH - 1;
  if (strncmp(p, WEXO_HAND_OFF_SWITCH, switch_length) != 0 || p[switch_length] != ' ')
    return WEXO_ERROR_COMMAND_LINE;
  p += switch_length + 1;

  const char* path = p;
  size_t path_length;
  if (*p == '"') {
    const char* close = strchr(p + 1, '"');
    if (close == NULL) return WEXO_ERROR_COMMAND_LINE;
    path = p + 1;
    path_length = (size_t)(close - path);
    p = close + 1;
  } else {
    while (*p != '\0' && !is_blank(*p)) {
      if (*p == '"') return WEXO_ERROR_COMMAND_LINE; /* no path holds one */
      ++p;
    }
    path_length = (size_t)(p - path);
  }
  if (path_length == 0) return WEXO_ERROR_COMMAND_LINE;

  int32_t numbers[3];
  for (int i = 0; i < 3; ++i) {
    if (*p != ' ') return WEXO_ERROR_COMMAND_LINE;
    ++p;
    if (!read_number(&p, &numbers[i])) return WEXO_ERROR_COMMAND_LINE;
  }
  /* The pattern puts one blank before the parameters, also when there are none. */
  if (*p != '\0' && *p != ' ') return WEXO_ERROR_COMMAND_LINE;
  const char* parameters = *p == ' ' ? p + 1 : p;

  out->installer = copy_of(path, path_length);
  out->parameters = copy_of(parameters, strlen(parameters));
  if (out->installer == NULL || out->parameters == NULL) {
    wexo_free_hand_off(out);
    return WEXO_ERROR_MEMORY;
  }
  out->messages_offset = numbers[0];
  out->setup_data_offset = numbers[1];
  out->installation_data_offset = numbers[2];
  return WEXO_OK;
}

#ifdef _WIN32

wexo_error wexo_parse_hand_off_w(const wchar_t* line, wexo_hand_off* out) {
  if (out == NULL) return WEXO_ERROR_USAGE;
  memset(out, 0, sizeof *out);
  if (line == NULL) return WEXO_ERROR_USAGE;
  const int length = WideCharToMultiByte(CP_UTF8, 0, line, -1, NULL, 0, NULL, NULL);
  if (length <= 0) return WEXO_ERROR_COMMAND_LINE;
  char* utf8 = (char*)malloc((size_t)length);
  if (utf8 == NULL) return WEXO_ERROR_MEMORY;
  WideCharToMultiByte(CP_UTF8, 0, line, -1, utf8, length, NULL, NULL);
  const wexo_error e = wexo_parse_hand_off(utf8, out);
  free(utf8);
  return e;
}

wexo_error wexo_parse_own_command_line(wexo_hand_off* out) {
  return wexo_parse_hand_off_w(GetCommandLineW(), out);
}

#endif
