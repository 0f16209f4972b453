# The slideshow's transitions at 480 x 640 with and without background music
# (the music player on SDL's dummy audio driver), side by side in one run.
add_executable(bench_slideshow ${CMAKE_CURRENT_SOURCE_DIR}/slideshow/SlideShowBench.cpp)
target_link_libraries(bench_slideshow PRIVATE browser benchmark::benchmark)
