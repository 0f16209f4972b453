# Test helpers that every folder's tests may link: the PNG reader with its
# tolerant picture compare.
if(NOT TARGET PkgConfig::SUITE_PNG)
  pkg_check_modules(SUITE_PNG REQUIRED IMPORTED_TARGET GLOBAL libpng)
endif()
if(NOT TARGET suite_testing)
  add_library(suite_testing STATIC ${CMAKE_CURRENT_SOURCE_DIR}/testing/PngImage.cpp)
  target_include_directories(suite_testing PUBLIC ${SUITE_ROOT} ${SUITE_ROOT}/platform/include)
  target_link_libraries(suite_testing PRIVATE PkgConfig::SUITE_PNG)
endif()

# Links the helpers into a folder's test program once that program exists.
function(suite_link_testing target)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE suite_testing)
  endif()
endfunction()
cmake_language(DEFER CALL suite_link_testing platform_tests)
