# Upload to web services: the program loads the web-services library NetPost
# from its own folder (staged beside it), and the library calls the
# program's platform layer.
add_custom_command(TARGET marovel POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:NetPost> "${CMAKE_BINARY_DIR}/stage/Program Files/Marovel/"
  VERBATIM)
suite_host_modules(marovel)
function(browser_setup_netpost)
  add_dependencies(marovel NetPost)
  if(TARGET browser_tests)
    suite_host_modules(browser_tests)
    add_dependencies(browser_tests NetPost)
    target_link_libraries(browser_tests PRIVATE netpeer base_testing OpenSSL::Crypto)
    # The JPEG codec that the picture-format plug-in loads stays resident in
    # the test program: its thread-local block then lives in the program's
    # static TLS, and unloading the plug-in between tests leaves no stale
    # dynamic TLS entry behind, which the leak checker trips over at exit.
    target_link_options(browser_tests PRIVATE "LINKER:--push-state,--no-as-needed" -ljpeg "LINKER:--pop-state")
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL browser_setup_netpost)
