# Installed as <prefix>/<mingw triple>/lib/cmake/Wexo/WexoConfig.cmake, where a mingw-w64
# toolchain's search finds it: the package itself is <prefix>/lib/cmake/Wexo.
include("${CMAKE_CURRENT_LIST_DIR}/../../../../lib/cmake/Wexo/WexoConfig.cmake")
