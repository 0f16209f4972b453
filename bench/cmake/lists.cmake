# One kinetic-scroll frame of a 480 x 640 thumbnail list in the default skin,
# composed and presented headless, and of the photo browser's real thumbnail
# page, each beside one copy of the frame, pair by pair.
add_executable(bench_lists ${CMAKE_CURRENT_LIST_DIR}/../lists.cpp)
target_link_libraries(bench_lists PRIVATE gui browser benchmark::benchmark)
target_compile_definitions(bench_lists PRIVATE BENCH_DATA_DIR="${CMAKE_CURRENT_BINARY_DIR}/lists-data"
                           BENCH_PICTURES_DIR="${CMAKE_CURRENT_BINARY_DIR}/camera-pictures"
                           BENCH_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(bench_lists ZImgFmts default_skin)
