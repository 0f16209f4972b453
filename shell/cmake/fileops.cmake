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
