# The DLL's import libraries, made from its module-definition file beside the DLL's own build
# output in lib/: libKelvoLIB.dll.a for mingw and KelvoLIB.lib for MSVC. Both bind the
# decorated names a compiler makes from the header's __stdcall declarations (_DownloadFile@12,
# __imp__DownloadFile@12) to the plain exports (DownloadFile). The mingw one replaces what the
# linker writes, whose symbols have lost the @N.
#   kelvo_import_libraries(TARGET DEF_FILE)
find_program(KELVO_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)

function(kelvo_import_libraries target def)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_DLLTOOL} --kill-at --input-def ${def} --dllname $<TARGET_FILE_NAME:${target}>
            --output-lib $<TARGET_LINKER_FILE:${target}>
    COMMAND ${KELVO_LLVM_DLLTOOL} -m i386 -k -d ${def} -D $<TARGET_FILE_NAME:${target}>
            -l $<TARGET_LINKER_FILE_DIR:${target}>/${target}.lib
    COMMENT "Import libraries of ${target} from ${def}"
    VERBATIM)
endfunction()
