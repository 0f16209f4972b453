# Imaging benchmarks, measured side by side with pixman and libvips.
pkg_check_modules(BENCH_PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
pkg_check_modules(BENCH_VIPS REQUIRED IMPORTED_TARGET vips)
add_executable(bench_imaging ${CMAKE_CURRENT_LIST_DIR}/../imaging_bench.cpp)
target_link_libraries(bench_imaging PRIVATE imaging PkgConfig::BENCH_PIXMAN PkgConfig::BENCH_VIPS benchmark::benchmark)
