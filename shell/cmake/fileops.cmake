# The file-operation tests use the base library's stand-in services, build
# skins with the skin compiler's writers, and run a child for the
# interruption test.
cmake_language(DEFER CALL target_link_libraries shell_tests PRIVATE base_testing skinc_core)
# The dialog tests load the default skin as built and the picture plug-in.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL add_dependencies shell_tests default_skin ZImgFmts)
# The child process that the interruption test starts and kills.
add_executable(shell_fileop_child ${CMAKE_CURRENT_SOURCE_DIR}/tests/child/FileOpChild.cpp)
target_link_libraries(shell_fileop_child PRIVATE shell)
cmake_language(DEFER CALL add_dependencies shell_tests shell_fileop_child)
cmake_language(DEFER CALL target_compile_definitions shell_tests PRIVATE
  SHELL_FILEOP_CHILD="$<TARGET_FILE:shell_fileop_child>")
# Stand-ins for the encryption module: the eight exports, and a module that
# lacks one of them.
foreach(variant full partial)
  add_library(shell_test_crypt_${variant} SHARED ${CMAKE_CURRENT_SOURCE_DIR}/tests/module/CryptModule.cpp)
  target_include_directories(shell_test_crypt_${variant} PRIVATE ${SUITE_ROOT} ${SUITE_ROOT}/platform/include)
  set_target_properties(shell_test_crypt_${variant} PROPERTIES
    PREFIX "" OUTPUT_NAME "ZCrypting"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/shell/testcrypt-${variant})
endforeach()
cmake_language(DEFER CALL add_dependencies shell_tests shell_test_crypt_full shell_test_crypt_partial)
target_compile_definitions(shell_test_crypt_partial PRIVATE CRYPT_MODULE_WITHOUT_DESTROY)
# The real encryption module, which the engine's test against it loads: its
# platform calls bind to the test program's platform.
cmake_language(DEFER CALL suite_host_modules shell_tests)
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL add_dependencies shell_tests ZCrypting)
