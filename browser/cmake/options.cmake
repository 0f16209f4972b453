# The options dialog's tests run it modally and read saved screens.
cmake_language(DEFER CALL target_link_libraries browser_tests PRIVATE suite_testing)
