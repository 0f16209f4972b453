# The file-operation tests use the base library's stand-in services, build
# skins with the skin compiler's writers, and run a child for the
# interruption test.
cmake_language(DEFER CALL target_link_libraries shell_tests PRIVATE base_testing skinc_core)
