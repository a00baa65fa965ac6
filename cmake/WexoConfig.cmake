# find_package(Wexo [COMPONENTS tool sdk]): the wexo tool as Wexo::wexo with wexo_add_installer()
# (the component tool, always there, and all a packaging-only project with LANGUAGES NONE needs),
# and on request the setup program library as Wexo::sdk. Wexo::sdk is the library of the system the
# consumer builds for: the host's in a host build, the Windows architecture's in a mingw-w64 build
# (when the install holds it), zlib linked statically there, so that the setup program imports only
# system DLLs.
get_filename_component(_wexo_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

include("${CMAKE_CURRENT_LIST_DIR}/WexoToolTargets.cmake")
set(Wexo_tool_FOUND TRUE)

foreach(_wexo_component IN LISTS Wexo_FIND_COMPONENTS)
  if(NOT _wexo_component MATCHES "^(tool|sdk)$")
    set(Wexo_${_wexo_component}_FOUND FALSE)
    set(Wexo_NOT_FOUND_MESSAGE "Wexo has no component ${_wexo_component} (it has tool and sdk)")
  endif()
endforeach()

# Sets Wexo_sdk_FOUND, and the reason in _wexo_sdk_missing when it is not found.
macro(_wexo_find_sdk)
  set(Wexo_sdk_FOUND FALSE)
  set(_wexo_sdk_missing "")
  if(TARGET Wexo::sdk)
    set(Wexo_sdk_FOUND TRUE)
  elseif(NOT DEFINED CMAKE_SIZEOF_VOID_P)
    set(_wexo_sdk_missing "Wexo::sdk is a C library: enable C (project(... LANGUAGES C)) before find_package(Wexo COMPONENTS sdk)")
  elseif(WIN32)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      set(_wexo_sdk "${_wexo_prefix}/lib/wexo/win-x64/libwexo_sdk.a")
    else()
      set(_wexo_sdk "${_wexo_prefix}/lib/wexo/win-x86/libwexo_sdk.a")
    endif()
    # The static zlib by its file name: FindZLIB in a cross build takes the import library of
    # zlib1.dll, a DLL that cannot lie beside a setup program the stub starts from a private folder.
    find_library(Wexo_ZLIB_STATIC_LIBRARY NAMES libz.a libzlibstatic.a
                 DOC "The static zlib that Wexo::sdk links for Windows")
    if(NOT EXISTS "${_wexo_sdk}")
      set(_wexo_sdk_missing "this install of Wexo holds no setup program library for this target (${_wexo_sdk})")
    elseif(NOT Wexo_ZLIB_STATIC_LIBRARY)
      set(_wexo_sdk_missing "no static zlib (libz.a) for this target: Debian's libz-mingw-w64-dev has it")
    else()
      add_library(Wexo::sdk STATIC IMPORTED)
      set_target_properties(Wexo::sdk PROPERTIES
        IMPORTED_LOCATION "${_wexo_sdk}"
        IMPORTED_LINK_INTERFACE_LANGUAGES C
        INTERFACE_INCLUDE_DIRECTORIES "${_wexo_prefix}/include/wexo"
        INTERFACE_LINK_LIBRARIES "${Wexo_ZLIB_STATIC_LIBRARY}")  # the stack guard is the library's own
      set(Wexo_sdk_FOUND TRUE)
    endif()
    unset(_wexo_sdk)
  elseif(EXISTS "${CMAKE_CURRENT_LIST_DIR}/WexoSdkTargets.cmake")
    include(CMakeFindDependencyMacro)
    find_dependency(ZLIB)
    include("${CMAKE_CURRENT_LIST_DIR}/WexoSdkTargets.cmake")
    set(Wexo_sdk_FOUND TRUE)
  else()
    set(_wexo_sdk_missing "this install of Wexo holds no setup program library for the host")
  endif()
endmacro()

if("sdk" IN_LIST Wexo_FIND_COMPONENTS)
  _wexo_find_sdk()
  if(NOT Wexo_sdk_FOUND)
    set(Wexo_NOT_FOUND_MESSAGE "${_wexo_sdk_missing}")
  endif()
  unset(_wexo_sdk_missing)
endif()

foreach(_wexo_component IN LISTS Wexo_FIND_COMPONENTS)
  if(Wexo_FIND_REQUIRED_${_wexo_component} AND NOT Wexo_${_wexo_component}_FOUND)
    set(Wexo_FOUND FALSE)
  endif()
endforeach()
unset(_wexo_prefix)
unset(_wexo_component)

include("${CMAKE_CURRENT_LIST_DIR}/WexoInstaller.cmake")
