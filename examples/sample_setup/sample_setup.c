/* The sample setup program: reads every part of the Wexo installer that started it, through the
 * library in sdk/, and reports what it found. With a /LOG=FILE parameter (given to the installer,
 * which passes its parameters on) it writes the report to FILE in UTF-8 and ends without a box.
 *
 * The report is one "key=value" line per fact, so that tests can pick out what they check. */
#include <windows.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "wexo_setup.h"

/* Turns the hand-off on the command line into a growing text report, then shows it in a box or
   writes it to the log file. WinMain parses the hand-off and adds its facts, ReadInstaller drives
   the library through the installer's parts, and all lines reach the report through Add. A library
   error stops the reading but not the report: the lines gathered so far stay, followed by the
   error's text and detail. The exit status tells the outcomes apart. */
typedef struct Report {
  char* text;
  size_t length, room;
} Report;

/* Formats one line and appends it with CR LF. A line longer than 2047 bytes is cut, and one that
   cannot be formatted or given memory is dropped, leaving the report as it was. */
static void Add(Report* r, const char* format, ...) {
  char line[2048];
  va_list arguments;
  va_start(arguments, format);
  const int n = vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  if (n < 0) return;
  /* Measured on the buffer because n is the untruncated length and can exceed it. */
  const size_t length = strlen(line);
  /* The 3 covers CR, LF and the terminating NUL. From an empty report, a 10-byte line needs 13
     bytes and allocates 26. */
  if (r->length + length + 3 > r->room) {
    const size_t room = (r->room + length + 3) * 2;
    char* grown = (char*)realloc(r->text, room);
    if (grown == NULL) return;
    r->text = grown;
    r->room = room;
  }
  memcpy(r->text + r->length, line, length);
  memcpy(r->text + r->length + length, "\r\n", 3);
  /* The NUL is not counted, so the next line overwrites it and the text stays one string. */
  r->length += length + 2;
}

/* A text in the installer's code page as UTF-8; the caller frees it. */
static char* Utf8Of(const char* text, size_t length, unsigned codePage) {
  const UINT from = codePage != 0 ? codePage : CP_ACP;
  /* With an explicit length no terminator is counted; the extra zeroed element supplies it here
     and in the UTF-8 buffer. An empty text converts to an empty string. */
  const int wide = MultiByteToWideChar(from, 0, text, (int)length, NULL, 0);
  wchar_t* w = (wchar_t*)calloc((size_t)wide + 1, sizeof *w);
  if (w == NULL) return NULL;
  MultiByteToWideChar(from, 0, text, (int)length, w, wide);
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, w, wide, NULL, 0, NULL, NULL);
  char* utf8 = (char*)calloc((size_t)bytes + 1, 1);
  if (utf8 != NULL) WideCharToMultiByte(CP_UTF8, 0, w, wide, utf8, bytes, NULL, NULL);
  free(w);
  return utf8;
}

/* Line breaks shown as \n, so that every fact stays on its line. */
static void AddText(Report* r, const char* key, const char* utf8) {
  char shown[1024];
  size_t n = 0;
  /* Keeps room for a two-byte escape and the NUL. A null text is reported as an empty value. */
  for (const char* p = utf8 != NULL ? utf8 : ""; *p != '\0' && n + 3 < sizeof shown; ++p) {
    if (*p == '\r') continue;
    if (*p == '\n') {
      shown[n++] = '\\';
      shown[n++] = 'n';
    } else {
      shown[n++] = *p;
    }
  }
  shown[n] = '\0';
  Add(r, "%s=%s", key, shown);
}

typedef wexo_error (*ReadStream)(wexo_installer*, void*, size_t, size_t*);

/* Reads a stream to its end: its size, its CRC-32 and its first printable line. */
static wexo_error AddStream(Report* r, const char* key, wexo_installer* w, ReadStream read) {
  /* Static to keep 64 KiB off the stack, so calls must not overlap. */
  static unsigned char buffer[65536];
  char begins[81] = "";
  size_t shown = 0, total = 0, got = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
  int lineEnded = 0;
  do {
    const wexo_error e = read(w, buffer, sizeof buffer, &got);
    if (e != WEXO_OK) return e;
    crc = crc32(crc, buffer, (uInt)got);
    /* Only the preview stops at a line break or after 80 characters; size and CRC go on to cover
       the whole stream. */
    for (size_t i = 0; i < got && !lineEnded && shown + 1 < sizeof begins; ++i) {
      if (buffer[i] == '\r' || buffer[i] == '\n') {
        lineEnded = 1;
      } else {
        begins[shown++] = buffer[i] >= 0x20 && buffer[i] < 0x7F ? (char)buffer[i] : '.';
      }
    }
    /* A short read is taken as the end, so a stream of exactly 65536 bytes needs a second call
       that gets 0. */
    total += got;
  } while (got == sizeof buffer);
  begins[shown] = '\0';
  Add(r, "%s_size=%lu", key, (unsigned long)total);
  Add(r, "%s_crc32=%08lX", key, (unsigned long)crc);
  Add(r, "%s_begins=%s", key, begins);
  return WEXO_OK;
}

/* why receives the line of an error that left no handle to ask. */
static wexo_error ReadInstaller(Report* r, const wexo_hand_off* h, wexo_installer** installer, char* why,
                                size_t why_size) {
  wexo_error e = wexo_open_ex(h, installer, why, why_size);
  if (e != WEXO_OK) return e;
  wexo_installer* w = *installer;
  e = wexo_read_messages(w);
  if (e != WEXO_OK) return e;
  const unsigned codePage = wexo_messages_code_page(w);
  Add(r, "messages=%d", WEXO_MESSAGE_COUNT);
  Add(r, "code_page=%u", codePage);
  const unsigned shown[] = {WEXO_MSG_ERROR_CAPTION, WEXO_MSG_PROMPT_CAPTION, WEXO_MSG_PROMPT_TEXT};
  for (size_t i = 0; i < sizeof shown / sizeof shown[0]; ++i) {
    const char* text = wexo_message(w, shown[i]);
    char* utf8 = Utf8Of(text, strlen(text), codePage);
    char key[16];
    snprintf(key, sizeof key, "message_%u", shown[i]);
    AddText(r, key, utf8);
    free(utf8);
  }
  const wexo_summary* s = NULL;
  e = wexo_read_summary(w, &s);
  if (e != WEXO_OK) return e;
  for (unsigned i = 0; i < WEXO_SUMMARY_TEXT_COUNT; ++i) {
    if (i > 0 && s->text_length[i] == 0) continue; /* the setup program's own texts, when given */
    char* utf8 = Utf8Of(s->text[i], s->text_length[i], codePage);
    char key[16];
    snprintf(key, sizeof key, i == 0 ? "title" : "summary_text_%u", i);
    AddText(r, key, utf8);
    free(utf8);
  }
  Add(r, "skip_prompt=%d", s->skip_prompt);
  e = AddStream(r, "setup_data_tail", w, wexo_read_setup_data_tail);
  if (e != WEXO_OK) return e;
  return AddStream(r, "installation_data", w, wexo_read_installation_data);
}

/* The value of a /LOG= parameter, quoted or not; null when there is none. */
static char* LogFile(const char* parameters) {
  /* Accepts the switch at the start, after a blank or right after a quotation mark, so X/LOG=a is
     passed over. Both "/LOG=C:\a b.txt" and /LOG="C:\a b.txt" give C:\a b.txt; without quotation
     marks the value ends at a blank or tab. The caller frees the result. */
  for (const char* at = strstr(parameters, "/LOG="); at != NULL; at = strstr(at + 1, "/LOG=")) {
    const int quotedWhole = at > parameters && at[-1] == '"';
    if (at > parameters && !quotedWhole && at[-1] != ' ') continue;
    const char* value = at + 5;
    const int quotedValue = !quotedWhole && *value == '"';
    if (quotedValue) ++value;
    const size_t length = strcspn(value, quotedWhole || quotedValue ? "\"" : " \t");
    char* path = (char*)malloc(length + 1);
    if (path == NULL) return NULL;
    memcpy(path, value, length);
    path[length] = '\0';
    return path;
  }
  return NULL;
}

static wchar_t* WideOf(const char* utf8) {
  /* The length -1 makes the count include the terminator. A failed conversion gives an empty
     string; the caller frees it. */
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, NULL, 0);
  wchar_t* w = (wchar_t*)calloc((size_t)(n > 0 ? n : 1), sizeof *w);
  if (w != NULL && n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8, -1, w, n);
  return w;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR line, int show) {
  (void)instance, (void)previous, (void)line, (void)show;
  wchar_t ownName[MAX_PATH] = L"";
  GetModuleFileNameW(NULL, ownName, MAX_PATH);
  wexo_hand_off h;
  if (wexo_parse_own_command_line(&h) != WEXO_OK) {
    MessageBoxW(NULL, L"This program is started by a Wexo installer.", L"Sample setup",
                MB_OK | MB_ICONINFORMATION);
    return 1;
  }
  Report r = {NULL, 0, 0};
  char ownUtf8[4 * MAX_PATH];
  WideCharToMultiByte(CP_UTF8, 0, ownName, -1, ownUtf8, sizeof ownUtf8, NULL, NULL);
  AddText(&r, "started_as", ownUtf8);
  AddText(&r, "installer", h.installer);
  Add(&r, "messages_offset=%ld", (long)h.messages_offset);
  Add(&r, "setup_data_offset=%ld", (long)h.setup_data_offset);
  Add(&r, "installation_data_offset=%ld", (long)h.installation_data_offset);
  AddText(&r, "parameters", h.parameters);
  wexo_installer* w = NULL;
  char why[512] = "";
  const wexo_error e = ReadInstaller(&r, &h, &w, why, sizeof why);
  if (e == WEXO_OK) {
    Add(&r, "result=every part read and checked");
  } else {
    Add(&r, "result=%s", wexo_error_text(e));
    AddText(&r, "detail", w != NULL ? wexo_error_detail(w) : why);
  }
  wexo_close(w);

  char* log = LogFile(h.parameters);
  int status = e == WEXO_OK ? 0 : 3;
  if (log == NULL) {
    wchar_t* text = WideOf(r.text != NULL ? r.text : "");
    MessageBoxW(NULL, text, L"Sample setup", MB_OK | (e == WEXO_OK ? MB_ICONINFORMATION : MB_ICONERROR));
    free(text);
  } else {
    wchar_t* path = WideOf(log);
    FILE* out = path != NULL ? _wfopen(path, L"wb") : NULL;
    if (out == NULL) {
      status = 2;
    } else {
      fwrite(r.text, 1, r.length, out);
      fclose(out);
    }
    free(path);
    free(log);
  }
  free(r.text);
  wexo_free_hand_off(&h);
  return status;
}
