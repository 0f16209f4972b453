# The photo library's tests decode and encode pictures through the real plug-in.
cmake_language(DEFER CALL add_dependencies library_tests ZImgFmts)
# Pictures named by URLs download from the loopback HTTP peer.
cmake_language(DEFER CALL suite_link_netpeer library_tests)
# The tests carry the library's English texts, as the program does.
suite_string_table(TARGET library_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/strings/library.strings)
