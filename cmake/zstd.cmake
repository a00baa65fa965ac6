# zstd, compiled here from one pinned source for every tree (the host tool, wexo.exe, the SDK and
# the stock setup programs), so that the host and the Windows tool make the same bytes and every
# reader decodes them with the same code. scripts/fetch-sources.sh fetches the source into the build
# folder once; Debian has no mingw-w64 build of it, and the host's would be another version.
#   wexo_zstd_decoder: an object library of the decoder only (the SDK takes its objects in)
#   wexo_zstd: a static library of the encoder and the decoder (the tool)
include_guard(GLOBAL)

# The trees under the source's build/ (the presets', and `cmake -B build` with its Windows trees)
# share build/sources, which scripts/install-deps.sh fills; another build folder has its own.
if(CMAKE_BINARY_DIR MATCHES "^${PROJECT_SOURCE_DIR}/build(/|$)")
  set(_wexo_sources ${PROJECT_SOURCE_DIR}/build/sources)
else()
  set(_wexo_sources ${CMAKE_BINARY_DIR}/sources)
endif()
set(WEXO_SOURCES_DIR ${_wexo_sources} CACHE PATH "Where the fetched third-party source is unpacked")
set(WEXO_ZSTD_DIR ${WEXO_SOURCES_DIR}/zstd)
set(_wexo_fetch ${CMAKE_CURRENT_LIST_DIR}/../scripts/fetch-sources.sh)
# Run at every configure: it does nothing once the pinned tarball is unpacked, and it refuses a
# tarball whose digest is not the pinned one.
execute_process(COMMAND bash ${_wexo_fetch} ${WEXO_SOURCES_DIR} RESULT_VARIABLE _wexo_fetched)
if(NOT _wexo_fetched EQUAL 0 OR NOT EXISTS ${WEXO_ZSTD_DIR}/lib/zstd.h)
  message(FATAL_ERROR "zstd's source is missing from ${WEXO_ZSTD_DIR}: scripts/fetch-sources.sh failed "
                      "(it needs npm, and the network once)")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_wexo_fetch})

file(GLOB _wexo_zstd_common ${WEXO_ZSTD_DIR}/lib/common/*.c)
file(GLOB _wexo_zstd_decompress ${WEXO_ZSTD_DIR}/lib/decompress/*.c)
file(GLOB _wexo_zstd_compress ${WEXO_ZSTD_DIR}/lib/compress/*.c)

# No assembly (the mingw trees have no use for the ELF-only decoder loop), no legacy formats, no
# threads of zstd's own (runs are compressed one per thread of ours, which keeps the output the same
# whatever the machine), no trace hooks. Its own warnings are not ours to fix.
set(_wexo_zstd_definitions ZSTD_DISABLE_ASM=1 ZSTD_LEGACY_SUPPORT=0 ZSTD_TRACE=0
)
# Optimised in every build type: a Debug or sanitizer build at zstd's level 19 is otherwise many
# times slower, and the setup programs' size-optimised trees would decode slower.
set(_wexo_zstd_options -w -fno-strict-aliasing -O2)
if(WIN32)
  # As the stub and the setup program: a stack guard, and nothing but KERNEL32 (zstd calls no OS).
  list(APPEND _wexo_zstd_options -fstack-protector-strong)
endif()
# zstd runs no thread of its own here and each of ours has its own context, so ThreadSanitizer has
# nothing to see inside it; instrumented, level 19 is so slow that the folder tests run past their
# time. Our code around it stays instrumented.
if(CMAKE_C_FLAGS MATCHES "-fsanitize=thread")
  list(APPEND _wexo_zstd_options -fno-sanitize=thread)
endif()

function(_wexo_zstd_target name type)
  add_library(${name} ${type} ${ARGN})
  target_compile_definitions(${name} PRIVATE ${_wexo_zstd_definitions})
  target_compile_options(${name} PRIVATE ${_wexo_zstd_options})
  target_include_directories(${name} SYSTEM PUBLIC $<BUILD_INTERFACE:${WEXO_ZSTD_DIR}/lib>)
  set_target_properties(${name} PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF POSITION_INDEPENDENT_CODE ON)
endfunction()

if(NOT TARGET wexo_zstd_decoder)
  _wexo_zstd_target(wexo_zstd_decoder OBJECT ${_wexo_zstd_common} ${_wexo_zstd_decompress})
  _wexo_zstd_target(wexo_zstd STATIC ${_wexo_zstd_common} ${_wexo_zstd_decompress} ${_wexo_zstd_compress})
  if(WIN32)
    # The guard's code from the static archive by its file name: -fstack-protector at the link
    # would take libssp's import library where a program links without -static, and so a DLL.
    set(WEXO_ZSTD_LINK -l:libssp.a)
    target_link_libraries(wexo_zstd INTERFACE ${WEXO_ZSTD_LINK})
  endif()
  # Its licence beside ours, in every install that holds code of it.
  install(FILES ${WEXO_ZSTD_DIR}/LICENSE DESTINATION share/doc/wexo RENAME zstd-LICENSE)
endif()
