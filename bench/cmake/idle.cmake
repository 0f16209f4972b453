# Idle CPU of the suite's programs in a real SDL2 window on a virtual X
# server: the photo browser and the framework's demonstration left alone for
# ten seconds, each beside the same program without a window.
add_executable(bench_idle ${CMAKE_CURRENT_SOURCE_DIR}/idle/IdleBench.cpp)
target_link_libraries(bench_idle PRIVATE benchmark::benchmark)
target_compile_definitions(bench_idle PRIVATE BENCH_STAGE_DIR="${CMAKE_BINARY_DIR}/stage"
                           BENCH_MAROVEL="$<TARGET_FILE:marovel>" BENCH_GUIDEMO="$<TARGET_FILE:guidemo>")
add_dependencies(bench_idle marovel guidemo)
