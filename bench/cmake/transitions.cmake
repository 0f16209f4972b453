# Transition effects between two 480 x 640 pictures, beside a plain frame copy.
add_executable(bench_transitions ${CMAKE_CURRENT_LIST_DIR}/../transitions.cpp)
target_link_libraries(bench_transitions PRIVATE imaging benchmark::benchmark)
# The image view's zoomed and turned drawing while panning (fast) and idle (smooth).
add_executable(bench_imageview ${CMAKE_CURRENT_LIST_DIR}/../imageview.cpp)
target_link_libraries(bench_imageview PRIVATE gui benchmark::benchmark)
