# Transition effects between two 480 x 640 pictures, beside a plain frame copy.
add_executable(bench_transitions ${CMAKE_CURRENT_LIST_DIR}/../transitions.cpp)
target_link_libraries(bench_transitions PRIVATE imaging benchmark::benchmark)
