/* The texts the setup program shows: the installer's messages where its messages file gives them,
 * English where it leaves them out, so that an installer in one language stays in it throughout. */
#include <stdlib.h>
#include <string.h>

#include "setup.h"

/* Turns a text id into a newly allocated UTF-16 string ready to show. SetupText picks a pattern,
   converts it from its own code page, and fills in arguments converted separately from UTF-8, so
   the two encodings never mix. The table is indexed by SetupText id, so its order must follow the
   enum. */
static const char* const kEnglish[TEXT_COUNT] = {
    "%1 Setup",
    "This will install %1 %2 from %3 on your computer.",
    "Install to:",
    "&Browse...",
    "&Install",
    "Cancel",
    "Installing %1...",
    "%1 of %2 MB",
    "%1 is installed.",
    "&Start %1",
    "&Finish",
    "%1 is in use. Close the program that uses it, then choose Retry.",
    "Setup failed: %1\n\nNothing was changed.",
    "Setup was cancelled. Nothing was changed.",
    "Stop the installation? Nothing will be changed.",
    "Remove %1 and all of its files?",
    "%1 was removed.",
    "The folder must be a full path, such as C:\\Programs\\%1: %2",
    "Choose the folder to install to:",
    "Restart Windows to finish the installation.",
};

/* The length -1 makes the first call count the terminator too, so n is the full buffer size and an
   empty text still gives 1. */
static wchar_t* Convert(UINT codePage, const char* text) {
  const int n = MultiByteToWideChar(codePage, 0, text, -1, NULL, 0);
  if (n <= 0) return NULL;
  wchar_t* wide = (wchar_t*)malloc((size_t)n * sizeof *wide);
  if (wide != NULL) MultiByteToWideChar(codePage, 0, text, -1, wide, n);
  return wide;
}

wchar_t* WideOf(const char* utf8) { return Convert(CP_UTF8, utf8 != NULL ? utf8 : ""); }

/* For CP_UTF8 the last two arguments must be null, or the call fails. */
char* Utf8Of(const wchar_t* wide) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, NULL, 0, NULL, NULL);
  if (n <= 0) return NULL;
  char* utf8 = (char*)malloc((size_t)n);
  if (utf8 != NULL) WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, n, NULL, NULL);
  return utf8;
}

/* The id must be below TEXT_COUNT, as it indexes the table unchecked. A null installer, as the
   uninstaller passes, selects English. */
wchar_t* SetupText(wexo_installer* installer, int id, const char* a1, const char* a2, const char* a3) {
  const char* own = installer != NULL ? wexo_message(installer, (unsigned)id) : NULL;
  wchar_t* pattern;
  if (own != NULL && own[0] != '\0') {
    const unsigned codePage = wexo_messages_code_page(installer);
    pattern = Convert(codePage != 0 ? codePage : CP_ACP, own);
  } else {
    pattern = WideOf(kEnglish[id]);
  }
  if (pattern == NULL) return NULL;
  wchar_t* values[3] = {WideOf(a1), WideOf(a2), WideOf(a3)};
  /* For "%1 Setup" and "Demo" this gives 9 + 4 * 4 = 25 characters; the result needs 11. */
  size_t room = wcslen(pattern) + 1;
  for (int i = 0; i < 3; ++i) room += values[i] != NULL ? wcslen(values[i]) * 4 : 0;
  wchar_t* text = (wchar_t*)malloc(room * sizeof *text);
  size_t n = 0;
  for (const wchar_t* p = pattern; text != NULL && *p != L'\0'; ++p) {
    /* Each value is put in once per mention, so a text naming %1 twice still fits: room counts 4. */
    if (p[0] == L'%' && p[1] >= L'1' && p[1] <= L'3' && values[p[1] - L'1'] != NULL) {
      const wchar_t* v = values[p[1] - L'1'];
      const size_t length = wcslen(v);
      /* Further mentions that no longer fit end the text here, leaving space for the terminator. */
      if (n + length + 1 > room) break;
      memcpy(text + n, v, length * sizeof *v);
      n += length;
      /* Skips the digit; inserted values are not scanned again, so a "%2" inside one stays
         literal. */
      ++p;
    } else if (n + 2 <= room) {
      text[n++] = *p;
    }
  }
  if (text != NULL) text[n] = L'\0';
  for (int i = 0; i < 3; ++i) free(values[i]);
  free(pattern);
  return text;
}
