# Process start-up: the deliverables (marovel headless, guidemo) from exec to
# their message loop, reported on a probe pipe, against a C program that does
# nothing, both as whole processes, pair by pair.
add_executable(bench_bare_program ${CMAKE_CURRENT_SOURCE_DIR}/startup/BareProgram.c)
add_executable(bench_startup ${CMAKE_CURRENT_SOURCE_DIR}/startup/StartUpBench.cpp)
target_link_libraries(bench_startup PRIVATE benchmark::benchmark)
target_compile_definitions(bench_startup PRIVATE BENCH_BARE_PROGRAM="$<TARGET_FILE:bench_bare_program>"
                           BENCH_STAGE_DIR="${CMAKE_BINARY_DIR}/stage")
add_dependencies(bench_startup bench_bare_program marovel guidemo)
