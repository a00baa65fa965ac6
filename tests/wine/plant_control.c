/* The planted-DLL test's positive control: loads each DLL named on its command line by name, with
 * the ordinary search, as a program that imports it would. Where the planted copy beside this
 * program loads, its mark shows that the test would see a load. */
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  for (int i = 1; i < argc; ++i) LoadLibraryW(argv[i]);
  return 0;
}
