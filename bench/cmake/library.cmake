# A folder of camera-size JPEGs to thumbnails through the photo library's
# scanner, items and loader thread: first open against vipsthumbnail, and the
# reopen from the folder's thumbnail cache. The pictures are made by the
# benchmark on its first run, in its own build folder.
add_executable(bench_library ${CMAKE_CURRENT_SOURCE_DIR}/library/FolderOpenBench.cpp)
target_link_libraries(bench_library PRIVATE library benchmark::benchmark)
target_compile_definitions(bench_library PRIVATE BENCH_DATA_DIR="${CMAKE_CURRENT_BINARY_DIR}/camera-pictures"
                           BENCH_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(bench_library ZImgFmts)
