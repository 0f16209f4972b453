# The photo library's tests decode and encode pictures through the real plug-in.
cmake_language(DEFER CALL add_dependencies library_tests ZImgFmts)
# Pictures named by URLs download from the loopback HTTP peer.
cmake_language(DEFER CALL suite_link_netpeer library_tests)
