# A 12-megapixel camera JPEG opened in the photo browser's viewer (first
# frame, smooth frame, panning at 100 %) beside libvips decoding it to the
# screen's size. The picture is made on the first run, in its own build folder.
pkg_check_modules(BENCH_VIEWER_VIPS REQUIRED IMPORTED_TARGET vips)
add_executable(bench_viewer ${CMAKE_CURRENT_SOURCE_DIR}/viewer/ViewerOpenBench.cpp)
target_link_libraries(bench_viewer PRIVATE browser PkgConfig::BENCH_VIEWER_VIPS benchmark::benchmark)
target_compile_definitions(bench_viewer PRIVATE BENCH_DATA_DIR="${CMAKE_CURRENT_BINARY_DIR}/viewer-data"
                           BENCH_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(bench_viewer ZImgFmts default_skin)

# The viewer saving an edited (cropped, resized, colour-corrected) 12-megapixel
# JPEG through its save path, beside libvips doing the same.
add_executable(bench_viewer_save ${CMAKE_CURRENT_SOURCE_DIR}/viewer/ViewerSaveBench.cpp)
target_link_libraries(bench_viewer_save PRIVATE browser PkgConfig::BENCH_VIEWER_VIPS benchmark::benchmark)
target_compile_definitions(bench_viewer_save PRIVATE BENCH_DATA_DIR="${CMAKE_CURRENT_BINARY_DIR}/viewer-data"
                           BENCH_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(bench_viewer_save ZImgFmts default_skin)
