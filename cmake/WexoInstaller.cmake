# wexo_add_installer(): packs an installer with Wexo::wexo after the build, again whenever an input
# changes.
#
#   wexo_add_installer(NAME
#     FILES DIR [SETUP TARGET_OR_FILE] | SETUP TARGET_OR_FILE [INSTALLATION_DATA FILE] | PROJECT FILE
#     [every other option of wexo pack as a keyword: --product-name TEXT is PRODUCT_NAME TEXT,
#      a flag (--skip-prompt, --all-users) is a keyword alone]
#     [OUTPUT FILE] [DEPENDS TARGET_OR_FILE...])
#
# The keywords are those of `wexo help pack`, read from the tool's own table of options
# (WexoPackOptions.cmake), so every option the installed tool takes is a keyword here:
# ARCH, STUB, SETUP, TITLE, MESSAGES, SKIP_PROMPT, SETUP_DATA, INSTALLATION_DATA, CODEPAGE,
# SIGN_COMMAND, ICON, PRODUCT_NAME, PRODUCT_VERSION, FILE_VERSION, COMPANY_NAME, FILE_DESCRIPTION,
# LEGAL_COPYRIGHT, ORIGINAL_FILENAME, FILES, FOLDER_NAME, APP_ID, START_MENU, DESKTOP_SHORTCUT,
# LICENSE, ALL_USERS, SCOPE, URL, HELP_URL, ASSOCIATE, COMPRESSION and PROJECT among them. START_MENU
# and ASSOCIATE take several values, each one --start-menu or --associate.
#
# Makes the target NAME, built by default, whose output is OUTPUT (NAME.exe in the current binary
# folder unless given; a relative path is taken from there; it wins over a project's Output=).
# FILES packs a whole folder (every file in it is an input, found anew at each build, and targets
# named in its generator expressions are built first), installed by the stock setup program unless
# SETUP names another; SETUP alone packs a setup program, a target of the project or a file, with
# its installation data; PROJECT takes the settings of a project file, the keywords beside it
# winning, and the files it names are inputs too. Any input may name a target of the project. TITLE
# defaults to PRODUCT_NAME, else NAME (with PROJECT: to the project's). Relative input paths are
# taken from the current source folder.
set(_wexo_installer_dir "${CMAKE_CURRENT_LIST_DIR}")
include("${CMAKE_CURRENT_LIST_DIR}/WexoPackOptions.cmake")

# The keys of a project file that name an input, as the tool reads them (in any case).
set(_wexo_project_inputs stub setup messages icon setupdata installationdata license)

function(wexo_add_installer name)
  set(values ${_wexo_pack_text_keywords} ${_wexo_pack_input_keywords} ${_wexo_pack_folder_keywords}
             ${_wexo_pack_output_keywords})
  cmake_parse_arguments(PARSE_ARGV 1 arg "${_wexo_pack_flag_keywords}" "${values}"
                        "DEPENDS;${_wexo_pack_list_keywords}")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "wexo_add_installer(${name}): unknown arguments: ${arg_UNPARSED_ARGUMENTS} "
                        "(the keywords are wexo pack's options: see wexo help pack)")
  endif()
  foreach(key IN LISTS values _wexo_pack_list_keywords)
    if(key IN_LIST arg_KEYWORDS_MISSING_VALUES)
      message(FATAL_ERROR "wexo_add_installer(${name}): ${key} needs a value")
    endif()
  endforeach()
  if(NOT DEFINED arg_FILES AND NOT DEFINED arg_SETUP AND NOT DEFINED arg_PROJECT)
    message(FATAL_ERROR "wexo_add_installer(${name}): give FILES (a folder), SETUP (a setup program) or PROJECT")
  endif()
  if(DEFINED arg_FILES AND DEFINED arg_INSTALLATION_DATA)
    message(FATAL_ERROR "wexo_add_installer(${name}): FILES is the installation data; drop INSTALLATION_DATA")
  endif()
  if(NOT DEFINED arg_OUTPUT)
    set(arg_OUTPUT ${name}.exe)
  endif()
  cmake_path(ABSOLUTE_PATH arg_OUTPUT BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  if(NOT DEFINED arg_TITLE AND NOT DEFINED arg_PROJECT)
    set(arg_TITLE "${name}")
    if(DEFINED arg_PRODUCT_NAME)
      set(arg_TITLE "${arg_PRODUCT_NAME}")
    endif()
  endif()

  set(command $<TARGET_FILE:Wexo::wexo> pack --quiet --output "${arg_OUTPUT}")
  set(depends ${arg_DEPENDS})
  foreach(key IN LISTS _wexo_pack_input_keywords _wexo_pack_folder_keywords)
    if(NOT DEFINED arg_${key})
      continue()
    endif()
    set(path "${arg_${key}}")
    if(TARGET "${path}")
      list(APPEND depends "${path}")
      set(path "$<TARGET_FILE:${path}>")
    elseif(key IN_LIST _wexo_pack_folder_keywords)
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
      if(key STREQUAL "PROJECT")
        set(project "${path}")
      endif()
    endif()
    _wexo_option_of("${key}" option)
    list(APPEND command ${option} "${path}")
  endforeach()
  foreach(key IN LISTS _wexo_pack_text_keywords)
    if(DEFINED arg_${key})
      _wexo_option_of("${key}" option)
      list(APPEND command ${option} "${arg_${key}}")
    endif()
  endforeach()
  # A list keyword's values are the option given once for each (START_MENU a.exe "b.exe=B").
  foreach(key IN LISTS _wexo_pack_list_keywords)
    _wexo_option_of("${key}" option)
    foreach(item IN LISTS arg_${key})
      list(APPEND command ${option} "${item}")
    endforeach()
  endforeach()
  foreach(key IN LISTS _wexo_pack_flag_keywords)
    if(arg_${key})
      _wexo_option_of("${key}" option)
      list(APPEND command ${option})
    endif()
  endforeach()

  if(DEFINED project)
    # The files a project names are inputs as well; a change to the project itself configures anew.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${project}")
    cmake_path(GET project PARENT_PATH project_dir)
    file(STRINGS "${project}" lines)
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "^[ \t]*([A-Za-z]+)[ \t]*=[ \t]*(.*[^ \t])[ \t]*$")
        continue()
      endif()
      string(TOLOWER "${CMAKE_MATCH_1}" key)
      set(path "${CMAKE_MATCH_2}")
      cmake_path(ABSOLUTE_PATH path BASE_DIRECTORY "${project_dir}")
      if(key IN_LIST _wexo_project_inputs)
        list(APPEND depends "${path}")
      elseif(key STREQUAL "files" AND NOT DEFINED folder)
        set(folder "${path}")
      endif()
    endforeach()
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

# The option of a keyword: PRODUCT_NAME is --product-name.
function(_wexo_option_of key out)
  string(TOLOWER "--${key}" option)
  string(REPLACE "_" "-" option "${option}")
  set(${out} "${option}" PARENT_SCOPE)
endfunction()
