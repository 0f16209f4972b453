# The base library's test doubles (base/testing/), linked by test programs
# only, never into the library itself.
add_library(base_testing STATIC ${CMAKE_CURRENT_SOURCE_DIR}/testing/ShellServicesDouble.cpp)
target_link_libraries(base_testing PUBLIC base)

function(suite_link_base_testing target)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE base_testing)
  endif()
endfunction()
cmake_language(DEFER CALL suite_link_base_testing base_tests)
