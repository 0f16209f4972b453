# The shell tests carry the shell's English texts and the framework's button
# texts, as a program does.
suite_string_table(TARGET shell_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/strings/shell.strings
  ${CMAKE_CURRENT_SOURCE_DIR}/strings/fileops.strings ${SUITE_ROOT}/gui/strings/gui.strings)
