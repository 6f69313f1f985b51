# pugixml and minizip: Debian's -dev packages natively; compiled from Debian's sources for the
# cross build (the set-up step unpacks them into KELVO_DEPS_DIR). zlib comes from
# libz-mingw-w64-dev in the cross build.
if(WIN32)
  # The static archive, so the DLL carries zlib inside instead of importing zlib1.dll.
  find_library(ZLIB_LIBRARY NAMES libz.a REQUIRED)
endif()
find_package(ZLIB REQUIRED)

if(WIN32)
  set(_pugi ${KELVO_DEPS_DIR}/pugixml)
  set(_mz ${KELVO_DEPS_DIR}/minizip)
  if(NOT EXISTS ${_pugi}/pugixml.cpp OR NOT EXISTS ${_mz}/unzip.c)
    message(FATAL_ERROR "Dependency sources missing in ${KELVO_DEPS_DIR}: run scripts/setup.sh")
  endif()
  add_library(kelvo_pugixml STATIC ${_pugi}/pugixml.cpp)
  target_include_directories(kelvo_pugixml SYSTEM PUBLIC ${_pugi})
  add_library(kelvo::pugixml ALIAS kelvo_pugixml)

  add_library(kelvo_minizip STATIC ${_mz}/unzip.c ${_mz}/ioapi.c ${_mz}/iowin32.c)
  target_include_directories(kelvo_minizip SYSTEM PUBLIC ${_mz})
  target_compile_options(kelvo_minizip PRIVATE -w)
  target_link_libraries(kelvo_minizip PUBLIC ZLIB::ZLIB)
  add_library(kelvo::minizip ALIAS kelvo_minizip)
else()
  find_package(pugixml REQUIRED)
  add_library(kelvo::pugixml ALIAS pugixml::pugixml)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
  add_library(kelvo::minizip ALIAS PkgConfig::MINIZIP)
endif()

# doctest is header-only and lives in the host's /usr in both builds.
# The cross build must not see the rest of the host's /usr/include, so the one header is
# copied into a folder of its own.
find_file(DOCTEST_HEADER doctest/doctest.h PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH NO_DEFAULT_PATH REQUIRED)
configure_file(${DOCTEST_HEADER} ${CMAKE_BINARY_DIR}/doctest-include/doctest/doctest.h COPYONLY)
add_library(kelvo_doctest INTERFACE)
target_include_directories(kelvo_doctest SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/doctest-include)
target_compile_definitions(kelvo_doctest INTERFACE DOCTEST_CONFIG_NO_MULTITHREADING)
