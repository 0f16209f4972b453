# Helpers shared by every subsystem folder.
#
# suite_subsystem(NAME [DEPS lib...])
#   A static library NAME from the folder's *.cpp and src/*.cpp, with the tree's
#   root and platform/include on the include path, and, when the folder has a
#   tests/ directory, one test program NAME_tests from tests/*.cpp registered
#   with CTest, each test labelled NAME.
#
# Extra link libraries for a subsystem can also be added from fragment files
# <folder>/cmake/*.cmake, which are included after the target exists, so that
# independent pieces of one subsystem do not edit the same CMakeLists.txt.

set(SUITE_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

function(suite_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(NOT srcs)
    set(srcs ${SUITE_ROOT}/cmake/empty.cpp)   # a folder whose classes are still to come
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${SUITE_ROOT} ${SUITE_ROOT}/platform/include
                             ${CMAKE_BINARY_DIR}/generated)
  if(ARG_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  endif()
  file(GLOB fragments CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/*.cmake)
  foreach(fragment IN LISTS fragments)
    include(${fragment})
  endforeach()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(tests)
    # Each test program runs on a device of its own (see the file).
    add_executable(${name}_tests ${tests} ${SUITE_ROOT}/platform/testing/PrivateDeviceRoot.cpp)
    target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_TEST_DEPS} GTest::gmock GTest::gtest_main)
    target_compile_definitions(${name}_tests PRIVATE
      SUITE_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
      SUITE_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${name}_tests
      DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
      PROPERTIES LABELS ${name} TIMEOUT 300)
  endif()
endfunction()
include(${CMAKE_CURRENT_LIST_DIR}/Resources.cmake)
