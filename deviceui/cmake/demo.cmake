# The library's demonstration program (uidemo), staged as a deliverable so
# that tools/run uidemo starts it on the emulated device.
add_executable(uidemo ${CMAKE_CURRENT_SOURCE_DIR}/demo/main.cpp)
target_link_libraries(uidemo PRIVATE deviceui)
set_target_properties(uidemo PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/stage/Program Files/UiDemo")
suite_resources(TARGET uidemo SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/demo/uidemo.dialogs
                                      ${CMAKE_CURRENT_SOURCE_DIR}/resources/deviceui.dialogs)
