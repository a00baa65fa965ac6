/* The setup program of the whole-run benchmark: ends at once, so that a run measures the loader.
 * The bench pads its file with data behind the image to give the installer its size. */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandTail, int show) {
  (void)instance;
  (void)previous;
  (void)commandTail;
  (void)show;
  return 0;
}
