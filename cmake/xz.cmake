# xz's liblzma (LZMA2, the densest codec of a packed folder's runs), compiled here from one pinned
# source for every tree as zstd is (cmake/zstd.cmake fetches both), so that the host tool and
# wexo.exe make the same bytes and every reader decodes them with the same code. Only the raw LZMA2
# coder is built: the runs carry no .xz container, and the x86 branch filter is our own.
#   wexo_xz_decoder: an object library of the decoder only (the SDK takes its objects in)
#   wexo_xz: a static library of the encoder and the decoder (the tool)
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/zstd.cmake)

set(WEXO_XZ_DIR ${WEXO_SOURCES_DIR}/xz)
if(NOT EXISTS ${WEXO_XZ_DIR}/src/liblzma/api/lzma.h)
  message(FATAL_ERROR "xz's source is missing from ${WEXO_XZ_DIR}: scripts/fetch-sources.sh failed")
endif()
set(_wexo_xz ${WEXO_XZ_DIR}/src/liblzma)
set(_wexo_xz_decoder_sources
    ${_wexo_xz}/common/common.c ${_wexo_xz}/common/filter_common.c ${_wexo_xz}/common/filter_decoder.c
    ${_wexo_xz}/lz/lz_decoder.c ${_wexo_xz}/lzma/lzma_decoder.c ${_wexo_xz}/lzma/lzma2_decoder.c)
set(_wexo_xz_encoder_sources
    ${_wexo_xz}/common/filter_encoder.c ${_wexo_xz}/common/easy_preset.c ${_wexo_xz}/lz/lz_encoder.c
    ${_wexo_xz}/lz/lz_encoder_mf.c ${_wexo_xz}/lzma/lzma_encoder.c ${_wexo_xz}/lzma/lzma2_encoder.c
    ${_wexo_xz}/lzma/lzma_encoder_optimum_fast.c ${_wexo_xz}/lzma/lzma_encoder_optimum_normal.c
    ${_wexo_xz}/lzma/lzma_encoder_presets.c ${_wexo_xz}/lzma/fastpos_table.c
    ${_wexo_xz}/rangecoder/price_table.c ${_wexo_xz}/check/crc32_table.c)

# What xz's configure would find on every system we build for, written by hand into its config.h:
# C99's headers, the LZMA coders and their match finders, nothing else (no threads of its own, no
# integrity checks, no filters). Its single-threaded build still declares a sigprocmask wrapper,
# which wants POSIX's names.
set(_wexo_xz_config "")
foreach(_wexo_define
        HAVE_STDINT_H HAVE_INTTYPES_H HAVE_STDBOOL_H HAVE_STRING_H HAVE_LIMITS_H HAVE_ENCODER_LZMA1
        HAVE_ENCODER_LZMA2 HAVE_DECODER_LZMA1 HAVE_DECODER_LZMA2 HAVE_MF_HC3 HAVE_MF_HC4 HAVE_MF_BT2
        HAVE_MF_BT3 HAVE_MF_BT4 HAVE_CHECK_CRC32)
  string(APPEND _wexo_xz_config "#define ${_wexo_define} 1\n")
endforeach()
string(APPEND _wexo_xz_config "#define SIZEOF_SIZE_T ${CMAKE_SIZEOF_VOID_P}\n"
       "#define TUKLIB_SYMBOL_PREFIX lzma_\n#ifndef _WIN32\n#define _POSIX_C_SOURCE 200112L\n#endif\n")
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/xz-config/config.h CONTENT "${_wexo_xz_config}")
set(_wexo_xz_definitions HAVE_CONFIG_H=1 LZMA_API_STATIC)
set(_wexo_xz_includes ${CMAKE_BINARY_DIR}/xz-config ${_wexo_xz}/api ${_wexo_xz}/common ${_wexo_xz}/check ${_wexo_xz}/lz
    ${_wexo_xz}/rangecoder ${_wexo_xz}/lzma ${_wexo_xz}/delta ${_wexo_xz}/simple ${WEXO_XZ_DIR}/src/common)
# zstd's options (cmake/zstd.cmake) serve it as they are: optimised in every build type, its
# warnings not ours, a stack guard on Windows, and uninstrumented under ThreadSanitizer (it runs no
# thread, and each of ours has its own coder).

function(_wexo_xz_target name type)
  add_library(${name} ${type} ${ARGN})
  target_compile_definitions(${name} PRIVATE ${_wexo_xz_definitions})
  target_compile_options(${name} PRIVATE ${_wexo_zstd_options})
  target_include_directories(${name} PRIVATE ${_wexo_xz_includes})
  target_include_directories(${name} SYSTEM PUBLIC $<BUILD_INTERFACE:${_wexo_xz}/api>)
  # lzma.h declares its calls dllimport on Windows unless told the library is static.
  target_compile_definitions(${name} INTERFACE LZMA_API_STATIC)
  set_target_properties(${name} PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF POSITION_INDEPENDENT_CODE ON)
endfunction()

if(NOT TARGET wexo_xz_decoder)
  _wexo_xz_target(wexo_xz_decoder OBJECT ${_wexo_xz_decoder_sources})
  _wexo_xz_target(wexo_xz STATIC ${_wexo_xz_decoder_sources} ${_wexo_xz_encoder_sources})
  if(WIN32)
    target_link_libraries(wexo_xz INTERFACE ${WEXO_ZSTD_LINK})
  endif()
  # xz's liblzma is in the public domain; its COPYING says so, beside our licence.
  install(FILES ${WEXO_XZ_DIR}/COPYING DESTINATION share/doc/wexo RENAME xz-COPYING)
endif()
