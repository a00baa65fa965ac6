/* A setup program's first steps, with the library as a consumer project links it: open the
 * installer named on the command line, read its messages, its summary and its setup data tail. */
#include <stdio.h>

#include "wexo_setup.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: sdk_consumer INSTALLER\n", stderr);
    return 2;
  }
  char detail[256];
  wexo_installer* w = NULL;
  wexo_error e = wexo_open_path_ex(argv[1], &w, detail, sizeof detail);
  if (e != WEXO_OK) {
    fprintf(stderr, "sdk_consumer: %s %s\n", wexo_error_text(e), detail);
    return 1;
  }
  const wexo_summary* s = NULL;
  char tail[64];
  size_t got = 0;
  e = wexo_read_messages(w);
  if (e == WEXO_OK) e = wexo_read_summary(w, &s);
  if (e == WEXO_OK) e = wexo_read_setup_data_tail(w, tail, sizeof tail, &got);
  if (e != WEXO_OK) {
    fprintf(stderr, "sdk_consumer: %s %s\n", wexo_error_text(e), wexo_error_detail(w));
    wexo_close(w);
    return 1;
  }
  printf("title: %s\nmessage 1: %s\ntail: %.*s\n", s->text[0], wexo_message(w, 1), (int)got, tail);
  wexo_close(w);
  return 0;
}
