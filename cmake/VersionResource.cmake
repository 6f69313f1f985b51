# Version resources: every program of Kelvo Update carries the one project version (the
# top CMakeLists.txt's project() call), so Explorer's properties and installers see it.
#   kelvo_version_resource(TARGET DESCRIPTION)
set(KELVO_VERSION_TWEAK ${PROJECT_VERSION_TWEAK})
if(NOT KELVO_VERSION_TWEAK)
  set(KELVO_VERSION_TWEAK 0)
endif()
set(KELVO_VERSION_COMMAS
  "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},${KELVO_VERSION_TWEAK}")
set(KELVO_VERSION_DOTS
  "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.${KELVO_VERSION_TWEAK}")

function(kelvo_version_resource target description)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "SHARED_LIBRARY")
    set(KELVO_RC_FILE_TYPE VFT_DLL)
    set(KELVO_RC_FILE_NAME ${target}.dll)
  else()
    set(KELVO_RC_FILE_TYPE VFT_APP)
    set(KELVO_RC_FILE_NAME ${target}.exe)
  endif()
  set(KELVO_RC_INTERNAL_NAME ${target})
  set(KELVO_RC_DESCRIPTION ${description})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
