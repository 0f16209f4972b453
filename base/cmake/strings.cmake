# The base tests carry the base library's English texts and a few of their own,
# as a program does.
suite_string_table(TARGET base_tests SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/strings/base.strings
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/program.strings)
# A German language module written by the resource compiler, for the tests of
# the language choice (found under SUITE_BINARY_DIR/base/modules).
suite_language_module(TARGET base_tests LANGID 0407 NAME marovel
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/program.0407.strings
  DESTINATION ${CMAKE_BINARY_DIR}/base/modules)
