# Where an install puts each part. The Windows zip has the same layout as a Linux install, so the
# tool finds its stubs the same way on both: share/wexo/stubs beside its bin/ folder.
set(WEXO_INSTALL_INCLUDE_DIR include/wexo)
set(WEXO_INSTALL_CMAKE_DIR lib/cmake/Wexo)
# The setup program library of the tool's own system goes in lib/; each Windows architecture's in a
# folder of its own, so one prefix can hold the host's and both Windows ones side by side.
if(NOT WIN32)
  set(WEXO_INSTALL_SDK_DIR lib)
elseif(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(WEXO_INSTALL_SDK_DIR lib/wexo/win-x64)
else()
  set(WEXO_INSTALL_SDK_DIR lib/wexo/win-x86)
endif()

# Folders that another tree of this source installed into (a stage), copied whole into this
# tree's install: the stubs, the Windows libraries and whatever else those trees install.
set(WEXO_BUNDLE_STAGES "" CACHE STRING "Install stages of other trees to include in this install")

function(wexo_install_stages)
  foreach(stage IN LISTS ARGN)
    install(DIRECTORY ${stage}/ DESTINATION . USE_SOURCE_PERMISSIONS)
  endforeach()
endfunction()
