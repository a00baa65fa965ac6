# find_package(Wexo): the wexo tool as Wexo::wexo, the setup program library as Wexo::sdk and
# wexo_add_installer(). Wexo::sdk is the library of the system the consumer builds for: the host's
# in a host build, the Windows architecture's in a mingw-w64 build (when the install holds it).
include(CMakeFindDependencyMacro)
get_filename_component(_wexo_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)

include("${CMAKE_CURRENT_LIST_DIR}/WexoToolTargets.cmake")

if(NOT TARGET Wexo::sdk)
  if(WIN32)
    if(CMAKE_SIZEOF_VOID_P EQUAL 8)
      set(_wexo_sdk "${_wexo_prefix}/lib/wexo/win-x64/libwexo_sdk.a")
    else()
      set(_wexo_sdk "${_wexo_prefix}/lib/wexo/win-x86/libwexo_sdk.a")
    endif()
    if(EXISTS "${_wexo_sdk}")
      find_dependency(ZLIB)
      add_library(Wexo::sdk STATIC IMPORTED)
      set_target_properties(Wexo::sdk PROPERTIES
        IMPORTED_LOCATION "${_wexo_sdk}"
        IMPORTED_LINK_INTERFACE_LANGUAGES C
        INTERFACE_INCLUDE_DIRECTORIES "${_wexo_prefix}/include/wexo"
        INTERFACE_LINK_LIBRARIES "ZLIB::ZLIB;bcrypt")
    endif()
    unset(_wexo_sdk)
  elseif(EXISTS "${CMAKE_CURRENT_LIST_DIR}/WexoSdkTargets.cmake")
    find_dependency(ZLIB)
    include("${CMAKE_CURRENT_LIST_DIR}/WexoSdkTargets.cmake")
  endif()
endif()
if(TARGET Wexo::sdk)
  set(Wexo_sdk_FOUND TRUE)
elseif("sdk" IN_LIST Wexo_FIND_COMPONENTS)
  set(Wexo_sdk_FOUND FALSE)
  set(Wexo_FOUND FALSE)
  set(Wexo_NOT_FOUND_MESSAGE "this install of Wexo holds no setup program library for this target")
endif()
unset(_wexo_prefix)

include("${CMAKE_CURRENT_LIST_DIR}/WexoInstaller.cmake")
