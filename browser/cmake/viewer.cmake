# The texts of the browser's menus, commands and viewer for the browser's tests
# (the program takes the same file).
suite_string_table(TARGET browser_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/strings/commands.strings
  ${SUITE_ROOT}/gui/strings/gui.strings ${SUITE_ROOT}/library/strings/library.strings)
# The viewer's tests load the default skin as built and the picture plug-in,
# and build test skins with the skin compiler's writers.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL add_dependencies browser_tests default_skin ZImgFmts)
cmake_language(DEFER CALL target_link_libraries browser_tests PRIVATE skinc_core suite_testing)
