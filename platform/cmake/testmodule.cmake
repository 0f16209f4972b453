# A small shared object that the module tests load by its device name.
add_library(platform_test_module SHARED ${CMAKE_CURRENT_SOURCE_DIR}/tests/module/TestModule.cpp)
set_target_properties(platform_test_module PROPERTIES
  PREFIX "" OUTPUT_NAME "ZTestMod"
  LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/platform/testmodule)
cmake_language(DEFER CALL add_dependencies platform_tests platform_test_module)
