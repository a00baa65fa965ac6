/* The consumer's setup program: copies the installation data of the installer that started it to
 * the file named by its parameters, through the installed setup program library. */
#include <windows.h>
#include <stdio.h>

#include "wexo_setup.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR line, int show) {
  (void)instance, (void)previous, (void)line, (void)show;
  wexo_hand_off hand_off;
  wexo_installer* installer = NULL;
  if (wexo_parse_own_command_line(&hand_off) != WEXO_OK) return 2;
  int status = 3;
  FILE* out = NULL;
  if (hand_off.parameters[0] != '\0' && wexo_open(&hand_off, &installer) == WEXO_OK &&
      (out = fopen(hand_off.parameters, "wb")) != NULL) {
    char buffer[4096];
    size_t got = 0;
    status = 0;
    do {
      if (wexo_read_installation_data(installer, buffer, sizeof buffer, &got) != WEXO_OK ||
          fwrite(buffer, 1, got, out) != got) {
        status = 4;
        break;
      }
    } while (got != 0);
  }
  if (out != NULL && fclose(out) != 0) status = 5;
  wexo_close(installer);
  wexo_free_hand_off(&hand_off);
  return status;
}
