# The OBEX peers the sharing tests push to: a scripted one of ours and the
# openobex test server.
if(NOT TARGET sharingtesting)
  add_library(sharingtesting STATIC ${CMAKE_CURRENT_SOURCE_DIR}/testing/ObexScriptPeer.cpp
                                    ${CMAKE_CURRENT_SOURCE_DIR}/testing/ObexTestServer.cpp)
  target_include_directories(sharingtesting PUBLIC ${SUITE_ROOT} ${SUITE_ROOT}/platform/include)
  find_package(Threads REQUIRED)
  target_link_libraries(sharingtesting PUBLIC Threads::Threads platform)
endif()
function(suite_link_sharingtesting target)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE sharingtesting)
  endif()
endfunction()
cmake_language(DEFER CALL suite_link_sharingtesting sharing_tests)
