/* The switches the setup program takes. Kept to one function so that the SDK's parameter helpers
 * can take its place: /NB- (no window), /DIR=FOLDER, /LOG=FILE; and the uninstaller's own. */
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include "setup.h"

/* The next word: blanks end it outside quotation marks; the marks themselves are dropped, so both
 * "/DIR=C:\a b" and /DIR="C:\a b" give one word. */
static wchar_t* NextWord(const wchar_t** at) {
  const wchar_t* p = *at;
  while (*p == L' ' || *p == L'\t') ++p;
  if (*p == L'\0') return NULL;
  wchar_t* word = (wchar_t*)malloc((wcslen(p) + 1) * sizeof *word);
  if (word == NULL) return NULL;
  size_t n = 0;
  int quoted = 0;
  for (; *p != L'\0' && (quoted || (*p != L' ' && *p != L'\t')); ++p) {
    if (*p == L'"') quoted = !quoted;
    else word[n++] = *p;
  }
  word[n] = L'\0';
  *at = p;
  return word;
}

static int Takes(const wchar_t* word, const wchar_t* name, wchar_t** value) {
  const size_t length = wcslen(name);
  if (_wcsnicmp(word, name, length) != 0) return 0;
  free(*value);
  *value = _wcsdup(word + length);
  return 1;
}

int ParseSetupParameters(const wchar_t* text, SetupParameters* out) {
  memset(out, 0, sizeof *out);
  const wchar_t* at = text != NULL ? text : L"";
  for (wchar_t* word; (word = NextWord(&at)) != NULL; free(word)) {
    wchar_t* number = NULL;
    if (_wcsicmp(word, L"/NB-") == 0) out->unattended = 1;
    else if (_wcsicmp(word, L"/UNINSTALL") == 0) out->uninstall = 1;
    else if (Takes(word, L"/DIR=", &out->directory) || Takes(word, L"/LOG=", &out->log) ||
             Takes(word, L"/TARGET=", &out->target)) {
    } else if (Takes(word, L"/PARENT=", &number)) out->parent = (uintptr_t)wcstoull(number, NULL, 10);
    else if (Takes(word, L"/STATUS=", &number)) out->status = (uintptr_t)wcstoull(number, NULL, 10);
    free(number);
  }
  return 1;
}

void FreeSetupParameters(SetupParameters* p) {
  free(p->directory);
  free(p->log);
  free(p->target);
  memset(p, 0, sizeof *p);
}
