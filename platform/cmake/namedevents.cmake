# Named events are shared between the processes of a device: every program
# links the code that installs that (nothing refers to it by name).
target_link_options(platform INTERFACE "LINKER:-u,SuiteSharedNamedEventsAnchor")
# A second process for the tests of shared events.
add_executable(named_event_peer ${CMAKE_CURRENT_SOURCE_DIR}/testing/NamedEventPeer.cpp)
target_link_libraries(named_event_peer PRIVATE platform)
set_target_properties(named_event_peer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/platform/peers)
cmake_language(DEFER CALL add_dependencies platform_tests named_event_peer)
