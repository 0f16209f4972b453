# A stand-in archive module for the tests: the two exports the archive
# binding looks up, with a folder object the tests can tell apart.
add_library(shell_test_archive_module SHARED ${CMAKE_CURRENT_SOURCE_DIR}/tests/module/ArchiveModule.cpp)
target_include_directories(shell_test_archive_module PRIVATE ${SUITE_ROOT} ${SUITE_ROOT}/platform/include)
set_target_properties(shell_test_archive_module PROPERTIES
  PREFIX "" OUTPUT_NAME "ZZipShell"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/shell/testmodule)
cmake_language(DEFER CALL add_dependencies shell_tests shell_test_archive_module platform_test_module)
# A stand-in FTP explorer module for the folder chooser's tests: the root
# export the chooser looks up once the module is loaded.
add_library(shell_test_ftp_module SHARED ${CMAKE_CURRENT_SOURCE_DIR}/tests/ftpmodule/FtpModule.cpp)
target_include_directories(shell_test_ftp_module PRIVATE ${SUITE_ROOT} ${SUITE_ROOT}/platform/include)
set_target_properties(shell_test_ftp_module PROPERTIES
  PREFIX "" OUTPUT_NAME "ZFtpShell"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/shell/testmodule)
cmake_language(DEFER CALL add_dependencies shell_tests shell_test_ftp_module)
# The chooser's tests read saved screens.
cmake_language(DEFER CALL target_link_libraries shell_tests PRIVATE suite_testing)
