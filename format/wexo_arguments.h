/* How a command line splits into arguments after the program's name: the rules of Windows'
 * CommandLineToArgvW, in one C99 header for the stub's switch test and for the setup program's
 * parameter helpers (sdk/wexo_parameters.h), so that both see the same arguments. The text is
 * UTF-8 or any code page whose bytes below 0x80 are ASCII: only blank, tab, backslash and the
 * quotation mark have a meaning, and no byte of a multi-byte character is one of them.
 *
 * - Arguments are separated by runs of blanks and tabs outside quotation marks; no other control
 *   character separates.
 * - 2n backslashes before a quotation mark give n backslashes, and the mark opens or closes a
 *   quoted run; 2n+1 backslashes before one give n backslashes and a literal mark.
 * - Backslashes before anything else are literal.
 * - Inside a quoted run, a mark that follows the closing one gives a literal mark; each third mark
 *   of a run of marks does too (the counting CommandLineToArgvW does).
 * docs/format.md ("The installer's parameters") says the same with examples. */
#ifndef WEXO_ARGUMENTS_H
#define WEXO_ARGUMENTS_H

#include <stddef.h>

static inline int wexo_argument_blank(char c) { return c == ' ' || c == '\t'; }

/* Splits the next argument off the text between *cursor and end. Returns 1 and moves *cursor past
 * the argument when there is one (an empty one, "", counts), 0 when only blanks remain. The
 * argument's bytes go to out (room for end - *cursor bytes always suffices; out may be NULL to
 * count only) and their number to *length. */
static inline int wexo_next_argument(const char** cursor, const char* end, char* out, size_t* length) {
  const char* s = *cursor;
  size_t n = 0;
  size_t backslashes = 0;
  int quotes = 0; /* as CommandLineToArgvW counts them: odd inside a quoted run */
  while (s < end && wexo_argument_blank(*s)) ++s;
  if (s == end) {
    *cursor = s;
    *length = 0;
    return 0;
  }
  while (s < end && !(wexo_argument_blank(*s) && quotes == 0)) {
    if (*s == '\\') {
      if (out != NULL) out[n] = '\\';
      ++n;
      ++backslashes;
      ++s;
      continue;
    }
    if (*s != '"') {
      if (out != NULL) out[n] = *s;
      ++n;
      backslashes = 0;
      ++s;
      continue;
    }
    if (backslashes % 2 == 0) {
      n -= backslashes / 2; /* half the backslashes, and the mark opens or closes */
      ++quotes;
    } else {
      n -= backslashes / 2 + 1; /* half the backslashes, and a literal mark */
      if (out != NULL) out[n] = '"';
      ++n;
    }
    ++s;
    backslashes = 0;
    while (s < end && *s == '"') {
      if (++quotes == 3) {
        if (out != NULL) out[n] = '"';
        ++n;
        quotes = 0;
      }
      ++s;
    }
    if (quotes == 2) quotes = 0;
  }
  *cursor = s;
  *length = n;
  return 1;
}

#endif /* WEXO_ARGUMENTS_H */
