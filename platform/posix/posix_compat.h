// What the host backend needs of POSIX that mingw-w64's C library spells differently, for the
// wexo.exe build, which reads and writes through this backend as the host tool does.
#pragma once

#include <fcntl.h>

#ifdef _WIN32
// Windows opens files in text mode and lets children inherit them unless told otherwise.
#define O_CLOEXEC (O_BINARY | O_NOINHERIT)
#endif
