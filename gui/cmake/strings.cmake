# The GUI tests carry the framework's English texts and a few of their own,
# as a program does.
suite_string_table(TARGET gui_tests SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/strings/gui.strings
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/gui-test.strings)
