# What an install holds besides the programs (the CMake package, the license and the README), and
# its packages: the .deb from the host build, the Windows zip from the wexo.exe build.
include(CMakePackageConfigHelpers)

# find_package(Wexo): a version file that takes any architecture, since one package serves host
# builds and mingw-w64 builds of setup programs alike.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/WexoConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion ARCH_INDEPENDENT)
include(${PROJECT_SOURCE_DIR}/cmake/pack_options.cmake)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/WexoConfig.cmake ${PROJECT_SOURCE_DIR}/cmake/WexoInstaller.cmake
              ${PROJECT_SOURCE_DIR}/cmake/WexoDepfile.cmake ${CMAKE_CURRENT_BINARY_DIR}/WexoConfigVersion.cmake
              ${WEXO_PACK_OPTIONS_CMAKE}
        DESTINATION ${WEXO_INSTALL_CMAKE_DIR})
if(NOT WIN32)
  # A mingw-w64 toolchain looks for packages below its own root (/usr/x86_64-w64-mingw32 on Debian)
  # and nowhere else: a config there that reads the package lets find_package(Wexo) work from a
  # cross build with no -DWexo_DIR.
  foreach(triple i686-w64-mingw32 x86_64-w64-mingw32)
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/WexoMingwConfig.cmake DESTINATION ${triple}/${WEXO_INSTALL_CMAKE_DIR}
            RENAME WexoConfig.cmake)
    install(FILES ${PROJECT_SOURCE_DIR}/cmake/WexoMingwConfigVersion.cmake DESTINATION ${triple}/${WEXO_INSTALL_CMAKE_DIR}
            RENAME WexoConfigVersion.cmake)
  endforeach()
endif()
install(EXPORT WexoToolTargets NAMESPACE Wexo:: DESTINATION ${WEXO_INSTALL_CMAKE_DIR})
if(NOT WIN32)
  install(EXPORT WexoSdkTargets NAMESPACE Wexo:: DESTINATION ${WEXO_INSTALL_CMAKE_DIR})
endif()
wexo_install_stages(${WEXO_BUNDLE_STAGES})

set(CPACK_PACKAGE_NAME wexo)
set(CPACK_PACKAGE_VENDOR "The Wexo developers")
set(CPACK_PACKAGE_CONTACT "The Wexo developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "builds one-file Windows installers")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_FILE_NAME wexo-${PROJECT_VERSION})
set(CPACK_STRIP_FILES ON)

if(WIN32)
  # The zip unpacks into one folder: bin\wexo.exe, share\wexo\stubs\, include\wexo\, lib\wexo\.
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME wexo-${PROJECT_VERSION}-win64)
else()
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/wexo)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION share/doc/wexo RENAME copyright)
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION devel)
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "builds one-file Windows installers\n wexo packs a setup program, its texts and its data behind a small loader stub\n into one .exe, and shows, verifies and extracts such installers.")
  # The shared libraries the tool links (libc, libstdc++, zlib, libcrypto), as dpkg-shlibdeps names
  # them for this system's Debian release.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # What building against the package's SDK takes: the host's zlib, or mingw-w64 with its zlib.
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "cmake, zlib1g-dev, g++-mingw-w64-x86-64, libz-mingw-w64-dev, wine")
endif()
include(CPack)
