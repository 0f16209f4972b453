# The platform tests carry a compiled string table of their own.
suite_string_table(TARGET platform_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/resources.strings)
