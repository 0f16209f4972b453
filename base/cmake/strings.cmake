# The base tests carry the base library's English texts and a few of their own,
# as a program does.
suite_string_table(TARGET base_tests SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/strings/base.strings
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/program.strings)
