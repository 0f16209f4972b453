# Thumbnails of camera-like JPEGs against vipsthumbnail (tools/packages/bench-formats.txt).
# The pictures are made by the benchmark itself on its first run, in its own
# build folder; nothing of this runs in the tests.
pkg_check_modules(BENCH_JPEG REQUIRED IMPORTED_TARGET libjpeg)
add_executable(bench_formats ${CMAKE_CURRENT_SOURCE_DIR}/formats/ThumbnailBench.cpp)
target_link_libraries(bench_formats PRIVATE imaging imgfmts PkgConfig::BENCH_JPEG benchmark::benchmark)
target_compile_definitions(bench_formats PRIVATE BENCH_DATA_DIR="${CMAKE_CURRENT_BINARY_DIR}/formats-data"
                           BENCH_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(bench_formats ZImgFmts)
