# The shared library "ZFtpShell" (LoadLibraryW("ZFtpShell.dll") finds
# ZFtpShell.so): the explorer module that the file-explorer host loads. It
# carries its own copy of the FTP client, the module's classes and the base
# library, and calls the platform layer of the program that loads it.
add_library(ZFtpShell SHARED ${CMAKE_CURRENT_SOURCE_DIR}/module/Exports.cpp)
target_include_directories(ZFtpShell PRIVATE ${SUITE_ROOT} ${SUITE_ROOT}/platform/include ${CMAKE_BINARY_DIR}/generated)
add_dependencies(ZFtpShell ftpshell base)
target_link_libraries(ZFtpShell PRIVATE $<TARGET_FILE:ftpshell> $<TARGET_FILE:base>)
target_link_options(ZFtpShell PRIVATE "LINKER:--version-script=${CMAKE_CURRENT_SOURCE_DIR}/module/ZFtpShell.map")
set_target_properties(ZFtpShell PROPERTIES PREFIX "" OUTPUT_NAME ZFtpShell
                      LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/module/ZFtpShell.map
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/ftpshell/module)
# Objects cross between the host and the library only through their virtual
# slots; the vptr check would need the other side's type records.
# The same holds for the module's classes, which call the host's allocator
# and item pools: checked, they would need the shell's type records, which
# only the host has.
if(SUITE_SANITIZE)
  target_compile_options(ZFtpShell PRIVATE -fno-sanitize=vptr)
  target_compile_options(ftpshell PRIVATE -fno-sanitize=vptr)
endif()
set(FTPSHELL_STRINGS ${CMAKE_CURRENT_SOURCE_DIR}/strings/ftpshell.strings)
suite_string_table(TARGET ZFtpShell SOURCES ${FTPSHELL_STRINGS})

function(ftpshell_setup_tests)
  if(TARGET ftpshell_tests)
    suite_host_modules(ftpshell_tests)
    # The module's classes are tested in the test program too, with its texts.
    suite_string_table(TARGET ftpshell_tests SOURCES ${SUITE_ROOT}/ftpshell/strings/ftpshell.strings)
    target_link_libraries(ftpshell_tests PRIVATE shell)
    add_dependencies(ftpshell_tests ZFtpShell)
  endif()
endfunction()
cmake_language(DEFER CALL ftpshell_setup_tests)
