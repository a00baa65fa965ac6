# Cross build for 32-bit Windows (i686) with Debian's mingw-w64.
set(WEXO_MINGW_TRIPLE i686-w64-mingw32)
set(WEXO_MINGW_CPU i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
