# The Windows parts of a host install: this same source configured again with each mingw-w64
# toolchain, built with the host build and installed into a stage folder of its own, which the host
# install copies whole. Whatever a Windows tree installs (the stub, the setup program library, the
# stock setup programs) thereby reaches the host install with no line here.
include(ExternalProject)

# Adds the tree wexo_NAME, built by COMPILER (skipped with a warning where it is missing) with
# TOOLCHAIN and the cache settings ARGS; DEPENDS names trees whose stages it takes in.
function(wexo_cross_tree name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TOOLCHAIN;COMPILER" "ARGS;DEPENDS")
  find_program(WEXO_COMPILER_${name} ${arg_COMPILER})
  if(NOT WEXO_COMPILER_${name})
    message(WARNING "${arg_COMPILER} is not installed: the ${name} tree is skipped, so this install "
                    "lacks its part (scripts/install-deps.sh installs the mingw-w64 compilers)")
    return()
  endif()
  foreach(dependency IN LISTS arg_DEPENDS)
    if(NOT TARGET wexo_${dependency})
      message(WARNING "the ${name} tree needs the ${dependency} tree, which is skipped: ${name} is skipped too")
      return()
    endif()
  endforeach()
  list(TRANSFORM arg_DEPENDS PREPEND wexo_ OUTPUT_VARIABLE depends)
  set(stage ${CMAKE_BINARY_DIR}/cross/${name}-stage)
  ExternalProject_Add(wexo_${name}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/cross/${name}
    INSTALL_DIR ${stage}
    LIST_SEPARATOR |
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/${arg_TOOLCHAIN}
               -DCMAKE_INSTALL_PREFIX=<INSTALL_DIR> -DWEXO_WERROR=${WEXO_WERROR} -DBUILD_TESTING=OFF
               ${arg_ARGS}
    DEPENDS ${depends}
    # The stage is part of the build, never of a package: cpack with a Makefile generator builds
    # the tree again (its preinstall step) with DESTDIR set to the package's root, and a sub-build's
    # install would then write the stage into the package under this build folder's path.
    INSTALL_COMMAND ${CMAKE_COMMAND} -E env --unset=DESTDIR ${CMAKE_COMMAND} --build <BINARY_DIR> --target install
    # The source is this tree's own: every build looks at it again, as the host targets do.
    BUILD_ALWAYS ON)
  set(WEXO_STAGE_${name} ${stage} PARENT_SCOPE)
endfunction()

set(stub_settings -DCMAKE_BUILD_TYPE=MinSizeRel)
wexo_cross_tree(win32 TOOLCHAIN toolchain-i686-w64-mingw32.cmake COMPILER i686-w64-mingw32-g++-win32
                ARGS ${stub_settings})
wexo_cross_tree(win64 TOOLCHAIN toolchain-x86_64-w64-mingw32.cmake COMPILER x86_64-w64-mingw32-g++-win32
                ARGS ${stub_settings})
set(windows_stages ${WEXO_STAGE_win32} ${WEXO_STAGE_win64})
wexo_install_stages(${windows_stages})

if(WEXO_WINDOWS_ZIP)
  # wexo.exe with both Windows trees' stages beside it: the tree whose package is the Windows zip.
  list(JOIN windows_stages | stages)
  wexo_cross_tree(win64-tool TOOLCHAIN toolchain-x86_64-w64-mingw32.cmake
                  COMPILER x86_64-w64-mingw32-g++-posix DEPENDS win32 win64
                  ARGS -DCMAKE_BUILD_TYPE=Release -DWEXO_WINDOWS_TOOL=ON -DWEXO_BUNDLE_STAGES=${stages})
  if(TARGET wexo_win64-tool)
    add_custom_target(package-windows
      COMMAND ${CMAKE_CPACK_COMMAND} --config ${CMAKE_BINARY_DIR}/cross/win64-tool/CPackConfig.cmake
              -B ${CMAKE_BINARY_DIR}
      DEPENDS wexo_win64-tool
      COMMENT "Packing the Windows zip"
      VERBATIM)
  endif()
endif()
