/* The installer's parameters, split by the one rule the stub applies (format/wexo_arguments.h). */
#include "wexo_parameters.h"

#include <stdlib.h>
#include <string.h>

#include "wexo_arguments.h"

static char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c; }

/* 1 when text starts with "/" and then name, without case for ASCII letters. */
static int starts_with_switch(const char* text, size_t length, const char* name, size_t name_length) {
  size_t i;
  if (length < name_length + 1 || text[0] != '/') return 0;
  for (i = 0; i < name_length; ++i) {
    if (upper_ascii(text[i + 1]) != upper_ascii(name[i])) return 0;
  }
  return 1;
}

int wexo_next_parameter(const char** cursor, char* buffer, size_t size) {
  const char* end = *cursor + strlen(*cursor);
  const char* probe = *cursor;
  size_t length = 0;
  if (!wexo_next_argument(&probe, end, NULL, &length)) {
    *cursor = probe;
    return 0;
  }
  if (buffer == NULL || length + 1 > size) return -1;
  wexo_next_argument(cursor, end, buffer, &length);
  buffer[length] = '\0';
  return 1;
}

/* Calls found for every parameter that starts with "/" and name; stops when it returns nonzero.
 * -1 when out of memory, else the last answer of found (0 when it was never called). */
static int each_switch(const char* parameters, const char* name,
                       int (*found)(const char* parameter, size_t length, size_t name_length, void* context),
                       void* context) {
  const size_t total = strlen(parameters);
  const size_t name_length = strlen(name);
  const char* cursor = parameters;
  const char* end = parameters + total;
  size_t length = 0;
  int answer = 0;
  char* buffer = (char*)malloc(total + 1);
  if (buffer == NULL) return -1;
  while (wexo_next_argument(&cursor, end, buffer, &length)) {
    if (!starts_with_switch(buffer, length, name, name_length)) continue;
    answer = found(buffer, length, name_length, context);
    if (answer != 0) break;
  }
  free(buffer);
  return answer;
}

static int whole_switch(const char* parameter, size_t length, size_t name_length, void* context) {
  (void)parameter;
  (void)context;
  return length == name_length + 1;
}

int wexo_has_switch(const char* parameters, const char* name) {
  return each_switch(parameters, name, whole_switch, NULL);
}

typedef struct value_search {
  char* buffer;
  size_t size;
  int result; /* 1 found, -1 buffer too small */
} value_search;

static int take_value(const char* parameter, size_t length, size_t name_length, void* context) {
  value_search* search = (value_search*)context;
  size_t value_length;
  if (length < name_length + 2 || parameter[name_length + 1] != '=') return 0;
  value_length = length - name_length - 2;
  if (value_length + 1 > search->size) {
    search->result = -1;
  } else {
    memcpy(search->buffer, parameter + name_length + 2, value_length);
    search->buffer[value_length] = '\0';
    search->result = 1;
  }
  return 0; /* the last one counts: go on */
}

int wexo_parameter_value(const char* parameters, const char* name, char* buffer, size_t size) {
  value_search search;
  search.buffer = buffer;
  search.size = buffer == NULL ? 0 : size;
  search.result = 0;
  if (each_switch(parameters, name, take_value, &search) < 0) return -1;
  return search.result;
}
