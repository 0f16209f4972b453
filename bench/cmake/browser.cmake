# A folder of camera-size JPEGs opened through the photo browser's page
# (first screen, all thumbnails paging down, reopen from the cache) beside
# vipsthumbnail. The pictures are made on the first run, in its own build folder.
add_executable(bench_browser ${CMAKE_CURRENT_SOURCE_DIR}/browser/FolderPageBench.cpp)
target_link_libraries(bench_browser PRIVATE browser benchmark::benchmark)
target_compile_definitions(bench_browser PRIVATE BENCH_DATA_DIR="${CMAKE_CURRENT_BINARY_DIR}/camera-pictures"
                           BENCH_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(bench_browser ZImgFmts default_skin)
