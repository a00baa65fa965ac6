# Cross build for 64-bit Windows (x86_64) with Debian's mingw-w64.
set(WEXO_MINGW_TRIPLE x86_64-w64-mingw32)
set(WEXO_MINGW_CPU AMD64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
