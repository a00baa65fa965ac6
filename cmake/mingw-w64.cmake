# Shared part of the mingw-w64 toolchains: Debian's cross compilers, zlib from libz-mingw-w64-dev,
# and the flags that keep the stub small.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${WEXO_MINGW_CPU})

# The -win32 thread model needs no winpthread library, so a static program stays free of it. The
# tool deflates with std::thread, which only the -posix model has (winpthread, linked statically).
if(WEXO_WINDOWS_TOOL)
  set(CMAKE_C_COMPILER ${WEXO_MINGW_TRIPLE}-gcc-posix)
  set(CMAKE_CXX_COMPILER ${WEXO_MINGW_TRIPLE}-g++-posix)
else()
  set(CMAKE_C_COMPILER ${WEXO_MINGW_TRIPLE}-gcc-win32)
  set(CMAKE_CXX_COMPILER ${WEXO_MINGW_TRIPLE}-g++-win32)
endif()
set(CMAKE_RC_COMPILER ${WEXO_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${WEXO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libz.a, never the import library of zlib1.dll.
set(ZLIB_USE_STATIC_LIBS ON)

# Every library that ends up in the stub is compiled for section garbage collection.
set(CMAKE_C_FLAGS_INIT "-ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_INIT "-ffunction-sections -fdata-sections")
