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
    message(FATAL_ERROR "subsystem ${name} has no sources in ${CMAKE_CURRENT_SOURCE_DIR}")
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
    # A test that GoogleTest skipped is reported as skipped, not as passed. The
    # time-out only ends a test that hangs: the tests that kill hundreds of
    # children take minutes of their own when the machine runs other tests too.
    gtest_discover_tests(${name}_tests
      DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
      PROPERTIES LABELS ${name} TIMEOUT 600 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  endif()
endfunction()

# The skin packages that skins/default builds (target default_skin).
set(SUITE_SKIN_DIR ${CMAKE_BINARY_DIR}/skins)
set(SUITE_SKIN_PACKAGES ${SUITE_SKIN_DIR}/Default.zpk ${SUITE_SKIN_DIR}/Default.VGA.zpk
    ${SUITE_SKIN_DIR}/Black.zpk ${SUITE_SKIN_DIR}/Black.VGA.zpk)

# suite_stage_skins(FOLDER)
#   Copies the skin packages into the staged device's "Program Files/FOLDER/Skins",
#   beside the program staged in that folder; tools/run copies the stage into
#   the device.
function(suite_stage_skins folder)
  set(target_dir "${CMAKE_BINARY_DIR}/stage/Program Files/${folder}/Skins")
  string(MAKE_C_IDENTIFIER "stage_skins_${folder}" name)
  add_custom_target(${name} ALL
    COMMAND ${CMAKE_COMMAND} -E make_directory ${target_dir}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${SUITE_SKIN_PACKAGES} ${target_dir}
    COMMENT "Staging the skins of ${folder}"
    VERBATIM)
  add_dependencies(${name} default_skin)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/Resources.cmake)

# suite_host_modules(TARGET)
#   A program that loads shared libraries of ours which call the platform
#   layer (NetPost): the whole platform is linked into it and its symbols
#   exported, so that the libraries bind to the program's one platform.
function(suite_host_modules target)
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  target_link_options(${target} PRIVATE "LINKER:--whole-archive" "$<TARGET_FILE:platform>" "LINKER:--no-whole-archive")
  add_dependencies(${target} platform)
endfunction()
