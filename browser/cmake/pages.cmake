# The browser's page tests load the default skin as built, decode pictures
# through the real plug-in and carry the texts the pages show.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL add_dependencies browser_tests default_skin ZImgFmts)
suite_string_table(TARGET browser_tests SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/strings/pages.strings
  ${SUITE_ROOT}/library/strings/library.strings
  ${SUITE_ROOT}/gui/strings/gui.strings)
