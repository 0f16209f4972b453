# Imaging benchmarks, measured side by side with pixman and libvips, and with
# plain -O3 loops of our own arithmetic where no library does the same work.
pkg_check_modules(BENCH_PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
pkg_check_modules(BENCH_VIPS REQUIRED IMPORTED_TARGET vips)
add_executable(bench_imaging ${CMAKE_CURRENT_LIST_DIR}/../imaging/ImagingBench.cpp
               ${CMAKE_CURRENT_LIST_DIR}/../imaging/Floors.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/../imaging/Floors.cpp PROPERTIES COMPILE_OPTIONS "-O3")
target_link_libraries(bench_imaging PRIVATE imaging PkgConfig::BENCH_PIXMAN PkgConfig::BENCH_VIPS benchmark::benchmark)
