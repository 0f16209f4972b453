# The FTP servers and scripted peer the client's tests run against.
if(NOT TARGET ftptesting)
  add_library(ftptesting STATIC ${CMAKE_CURRENT_SOURCE_DIR}/testing/FtpTestServer.cpp
                                ${CMAKE_CURRENT_SOURCE_DIR}/testing/FtpScriptPeer.cpp
                                ${CMAKE_CURRENT_SOURCE_DIR}/testing/TestDevice.cpp)
  target_include_directories(ftptesting PUBLIC ${SUITE_ROOT} ${SUITE_ROOT}/platform/include)
  find_package(Threads REQUIRED)
  if(NOT TARGET OpenSSL::SSL)
    find_package(OpenSSL REQUIRED)
  endif()
  target_link_libraries(ftptesting PUBLIC Threads::Threads platform PRIVATE OpenSSL::SSL OpenSSL::Crypto)
endif()
function(suite_link_ftptesting target)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE ftptesting)
  endif()
endfunction()
cmake_language(DEFER CALL suite_link_ftptesting ftpshell_tests)
