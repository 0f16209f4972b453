# The shared library "NetPost" (LoadLibraryW("NetPost.dll") finds NetPost.so).
# It carries its own copy of the base library and of its code (bound inside
# it, nothing of them exported), and calls the platform layer of the program
# that loads it: a program that loads it is linked with suite_host_modules.
add_library(NetPost SHARED ${CMAKE_CURRENT_SOURCE_DIR}/module/Exports.cpp)
target_include_directories(NetPost PRIVATE ${SUITE_ROOT} ${SUITE_ROOT}/platform/include ${CMAKE_BINARY_DIR}/generated)
add_dependencies(NetPost netpost base)
target_link_libraries(NetPost PRIVATE $<TARGET_FILE:netpost> $<TARGET_FILE:base>)
target_link_options(NetPost PRIVATE "LINKER:--version-script=${CMAKE_CURRENT_SOURCE_DIR}/module/NetPost.map")
set_target_properties(NetPost PROPERTIES PREFIX "" OUTPUT_NAME NetPost
                      LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/module/NetPost.map
                      LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/netpost/module)
# Objects cross between the program and the library only through their
# virtual slots; the vptr check would need the other side's type records.
if(SUITE_SANITIZE)
  target_compile_options(NetPost PRIVATE -fno-sanitize=vptr)
endif()
suite_string_table(TARGET NetPost SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/strings/netpost.strings)
# The services' icons for the upload dialog: a vertical strip of squares, one
# per service type, for small screens (10000, 25 pixels) and large (10001, 50).
suite_data_resources(TARGET NetPost TYPE PNG RESOURCES
  10000 ${CMAKE_CURRENT_SOURCE_DIR}/module/icons/services25.png
  10001 ${CMAKE_CURRENT_SOURCE_DIR}/module/icons/services50.png)

# The tests (made after this file): the library's English texts for the code
# linked into them, the loopback peers, the library itself, and a German
# language module.
function(netpost_setup_tests)
  if(TARGET netpost_tests)
    suite_host_modules(netpost_tests)
    target_link_libraries(netpost_tests PRIVATE netpeer OpenSSL::Crypto)
    add_dependencies(netpost_tests NetPost)
  endif()
endfunction()
cmake_language(DEFER CALL netpost_setup_tests)
suite_string_table(TARGET netpost_tests SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/strings/netpost.strings)
suite_language_module(TARGET netpost_tests LANGID 0407 NAME NetPost
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/netpost.0407.strings
  DESTINATION ${CMAKE_BINARY_DIR}/netpost/modules)
