# Download of a large body from a loopback server: the internet stream
# against libcurl in the same process and the curl command, same server.
add_executable(bench_network ${CMAKE_CURRENT_SOURCE_DIR}/network.cpp)
target_link_libraries(bench_network PRIVATE base netpeer benchmark::benchmark)
target_link_libraries(bench_network PRIVATE PkgConfig::CURL)
