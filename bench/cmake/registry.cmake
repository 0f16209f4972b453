# A registry value write (on an open key; open, write and close) on a scratch
# device beside one pwrite of the value's line, pair by pair.
add_executable(bench_registry ${CMAKE_CURRENT_SOURCE_DIR}/registry/RegistryBench.cpp)
target_link_libraries(bench_registry PRIVATE platform benchmark::benchmark)
