# The folder preview tests read saved previews back with the PNG reader.
cmake_language(DEFER CALL suite_link_testing library_tests)
