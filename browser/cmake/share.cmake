# Infrared and Bluetooth sending go through the sending layer (sharing),
# which stands between the file-explorer shell and the browser; its tests
# push to the loopback OBEX peers.
target_link_libraries(browser PUBLIC sharing)
function(browser_link_sharingtesting)
  if(TARGET browser_tests)
    target_link_libraries(browser_tests PRIVATE sharingtesting)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL browser_link_sharingtesting)
