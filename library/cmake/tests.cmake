# The photo library's tests decode and encode pictures through the real plug-in.
cmake_language(DEFER CALL add_dependencies library_tests ZImgFmts)
