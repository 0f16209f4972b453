# The device display: composing a frame of three programs' windows with one
# band changed against one memcpy of the frame, and the pen from the display
# to another program's window procedure. The programs are window peers.
add_executable(bench_devicescreen ${CMAKE_CURRENT_SOURCE_DIR}/devicescreen/DeviceScreenBench.cpp)
# (the peer helper of the tests reports through GoogleTest)
target_link_libraries(bench_devicescreen PRIVATE platform benchmark::benchmark GTest::gtest)
target_include_directories(bench_devicescreen PRIVATE ${SUITE_ROOT} ${SUITE_ROOT}/platform/include)
target_compile_definitions(bench_devicescreen PRIVATE BENCH_WINDOW_PEER="$<TARGET_FILE:window_peer>")
add_dependencies(bench_devicescreen window_peer)
