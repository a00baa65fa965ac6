# Writes WexoPackOptions.cmake, the keywords of wexo_add_installer(), from the table of pack's options
# in cli/pack_options.h: one keyword per option (--product-name is PRODUCT_NAME), in a list by the
# kind of its value, so that the CMake function takes exactly what the tool takes.
set(_wexo_pack_table ${PROJECT_SOURCE_DIR}/cli/pack_options.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_wexo_pack_table})
file(STRINGS ${_wexo_pack_table} _wexo_pack_entries REGEX "^ *\\{\\{\"--[a-z-]+\",.*PackValue::k[A-Za-z]+")
set(_wexo_pack_lists "")
foreach(kind Flag Text Input Folder Output List)
  set(keywords "")
  foreach(entry IN LISTS _wexo_pack_entries)
    if(entry MATCHES "^ *\\{\\{\"--([a-z-]+)\",.*PackValue::k${kind}[,}]")
      string(TOUPPER "${CMAKE_MATCH_1}" keyword)
      string(REPLACE "-" "_" keyword "${keyword}")
      list(APPEND keywords ${keyword})
    endif()
  endforeach()
  string(TOLOWER "${kind}" kind)
  list(JOIN keywords " " keywords)
  string(APPEND _wexo_pack_lists "set(_wexo_pack_${kind}_keywords ${keywords})\n")
endforeach()
list(LENGTH _wexo_pack_entries _wexo_pack_count)
if(_wexo_pack_count EQUAL 0)
  message(FATAL_ERROR "${_wexo_pack_table} holds no option in the form this file reads")
endif()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/WexoPackOptions.cmake CONTENT
"# Written from cli/pack_options.h when Wexo was configured: the keyword of every option of wexo pack
# (--product-name is PRODUCT_NAME), by the kind of its value.
${_wexo_pack_lists}")
set(WEXO_PACK_OPTIONS_CMAKE ${CMAKE_BINARY_DIR}/WexoPackOptions.cmake)
unset(_wexo_pack_table)
unset(_wexo_pack_entries)
unset(_wexo_pack_lists)
unset(_wexo_pack_count)
