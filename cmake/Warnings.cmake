add_library(kelvo_warnings INTERFACE)
target_compile_options(kelvo_warnings INTERFACE -Wall -Wextra)

if(NOT WIN32 AND KELVO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(NOT WIN32 AND KELVO_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(KELVO_HAVE_FUZZ ON)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(WIN32)
  add_compile_definitions(_WIN32_WINNT=0x0501 WINVER=0x0501 UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX)
  # Every program of the cross build carries its runtime inside: no libgcc or libstdc++ DLL.
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()
