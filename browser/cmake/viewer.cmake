# The viewer's tests build test skins with the skin compiler's writers and
# read saved screens. (browser/strings/commands.strings, the texts of the
# menus, commands and viewer, joins the program's and the tests' string
# tables with the other files of browser/strings.)
cmake_language(DEFER CALL target_link_libraries browser_tests PRIVATE skinc_core suite_testing)
