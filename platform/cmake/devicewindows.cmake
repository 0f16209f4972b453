# A second program of the device for the tests of the device-wide window layer.
add_executable(window_peer ${CMAKE_CURRENT_SOURCE_DIR}/testing/WindowPeer.cpp)
target_link_libraries(window_peer PRIVATE platform)
set_target_properties(window_peer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/platform/peers)
cmake_language(DEFER CALL add_dependencies platform_tests window_peer)
