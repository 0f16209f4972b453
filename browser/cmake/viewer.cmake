# The texts of the browser's menus, commands and viewer (strings/commands.strings)
# reach the program and the browser's tests with every file of strings/ (program.cmake).
# The viewer's tests load the default skin as built and the picture plug-in,
# and build test skins with the skin compiler's writers.
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL add_dependencies browser_tests default_skin ZImgFmts)
cmake_language(DEFER CALL target_link_libraries browser_tests PRIVATE skinc_core suite_testing)
