# The shell tests carry the shell's English texts, as a program does.
suite_string_table(TARGET shell_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/strings/shell.strings)
