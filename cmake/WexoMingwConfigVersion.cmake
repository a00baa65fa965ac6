# The version file beside WexoMingwConfig.cmake: the package's own.
include("${CMAKE_CURRENT_LIST_DIR}/../../../../lib/cmake/Wexo/WexoConfigVersion.cmake")
