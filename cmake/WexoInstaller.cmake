# wexo_add_installer(): packs an installer with Wexo::wexo after the build, again whenever an input
# changes.
#
#   wexo_add_installer(NAME
#     FILES DIR [SETUP TARGET_OR_FILE] | SETUP TARGET_OR_FILE [INSTALLATION_DATA FILE]
#     [ARCH x86|x64] [STUB FILE] [ICON FILE] [MESSAGES FILE] [SETUP_DATA FILE] [TITLE TEXT]
#     [PRODUCT_NAME TEXT] [PRODUCT_VERSION N.N.N.N] [FILE_VERSION N.N.N.N] [COMPANY_NAME TEXT]
#     [FILE_DESCRIPTION TEXT] [LEGAL_COPYRIGHT TEXT] [ORIGINAL_FILENAME NAME] [CODEPAGE N]
#     [SIGN_COMMAND 'signer ... {in} ... {out}']
#     [SKIP_PROMPT] [OUTPUT FILE] [DEPENDS TARGET_OR_FILE...])
#
# Makes the target NAME, built by default, whose output is OUTPUT (NAME.exe in the current binary
# folder unless given; a relative path is taken from there). FILES packs a whole folder (every file
# in it is an input, found anew at each build, and targets named in its generator expressions are
# built first), installed by the stock setup program unless SETUP names another; SETUP alone packs
# a setup program, a target of the project or a file, with its installation data. TITLE defaults to
# PRODUCT_NAME, else NAME. Relative input paths are taken from the current source folder.
set(_wexo_installer_dir "${CMAKE_CURRENT_LIST_DIR}")

function(wexo_add_installer name)
  set(flags SKIP_PROMPT)
  set(files FILES SETUP INSTALLATION_DATA STUB ICON MESSAGES SETUP_DATA)
  set(texts ARCH TITLE PRODUCT_NAME PRODUCT_VERSION FILE_VERSION COMPANY_NAME FILE_DESCRIPTION
            LEGAL_COPYRIGHT ORIGINAL_FILENAME CODEPAGE SIGN_COMMAND)
  cmake_parse_arguments(PARSE_ARGV 1 arg "${flags}" "${files};${texts};OUTPUT" "DEPENDS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "wexo_add_installer(${name}): unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT DEFINED arg_FILES AND NOT DEFINED arg_SETUP)
    message(FATAL_ERROR "wexo_add_installer(${name}): give FILES (a folder), SETUP (a setup program) or both")
  endif()
  if(DEFINED arg_FILES AND DEFINED arg_INSTALLATION_DATA)
    message(FATAL_ERROR "wexo_add_installer(${name}): FILES is the installation data; drop INSTALLATION_DATA")
  endif()
  if(NOT DEFINED arg_OUTPUT)
    set(arg_OUTPUT ${name}.exe)
  endif()
  cmake_path(ABSOLUTE_PATH arg_OUTPUT BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  if(NOT DEFINED arg_TITLE)
    set(arg_TITLE "${name}")
    if(DEFINED arg_PRODUCT_NAME)
      set(arg_TITLE "${arg_PRODUCT_NAME}")
    endif()
  endif()

  set(command $<TARGET_FILE:Wexo::wexo> pack --quiet -o "${arg_OUTPUT}")
  set(depends ${arg_DEPENDS})
  foreach(key IN LISTS files)
    if(NOT DEFINED arg_${key})
      continue()
    endif()
    set(path "${arg_${key}}")
    string(TOLOWER "--${key}" option)
    string(REPLACE "_" "-" option "${option}")
    if(key STREQUAL "SETUP" AND TARGET "${path}")
      list(APPEND depends "${path}")
      set(path "$<TARGET_FILE:${path}>")
    elseif(key STREQUAL "FILES")
      # The folder's files are named in a depfile at each build; targets it is made of come first.
      string(REGEX MATCHALL "\\$<TARGET_[A-Z_]*:[^>]+>" references "${path}")
      foreach(reference IN LISTS references)
        string(REGEX REPLACE "^\\$<TARGET_[A-Z_]*:([^>]+)>$" "\\1" target "${reference}")
        list(APPEND depends "${target}")
      endforeach()
      if(NOT path MATCHES "^\\$<")
        cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
      endif()
      set(folder "${path}")
    else()
      cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}")
      list(APPEND depends "${path}")
    endif()
    list(APPEND command ${option} "${path}")
  endforeach()
  foreach(key IN LISTS texts)
    if(DEFINED arg_${key})
      string(TOLOWER "--${key}" option)
      string(REPLACE "_" "-" option "${option}")
      list(APPEND command ${option} "${arg_${key}}")
    endif()
  endforeach()
  if(arg_SKIP_PROMPT)
    list(APPEND command --skip-prompt)
  endif()

  cmake_path(GET arg_OUTPUT PARENT_PATH output_dir)
  set(depfile_args)
  set(list_folder)
  if(DEFINED folder)
    set(depfile "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${name}.wexo.d")
    set(depfile_args DEPFILE "${depfile}")
    set(list_folder COMMAND "${CMAKE_COMMAND}" "-DFOLDER=${folder}" "-DOUTPUT=${arg_OUTPUT}"
                            "-DDEPFILE=${depfile}" -P "${_wexo_installer_dir}/WexoDepfile.cmake")
  endif()
  add_custom_command(OUTPUT "${arg_OUTPUT}"
    ${list_folder}
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${output_dir}"
    COMMAND ${command}
    DEPENDS $<TARGET_FILE:Wexo::wexo> ${depends}
    ${depfile_args}
    COMMENT "Packing the installer ${arg_OUTPUT}"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS "${arg_OUTPUT}")
endfunction()
