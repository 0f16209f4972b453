# A format library with an interface of the wrong version, for the registry's tests.
add_library(BadImgFmts SHARED ${CMAKE_CURRENT_SOURCE_DIR}/testplugin/BadPlugin.cpp)
target_include_directories(BadImgFmts PRIVATE ${SUITE_ROOT} ${SUITE_ROOT}/platform/include)
set_target_properties(BadImgFmts PROPERTIES PREFIX "" CXX_VISIBILITY_PRESET hidden
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/plugins)
if(TARGET imaging_tests)
  add_dependencies(imaging_tests BadImgFmts)
endif()
