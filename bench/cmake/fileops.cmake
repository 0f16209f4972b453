# Copying a 2 GB folder of 1,000 files through the file-operation engine
# against `cp -r` of the same tree. The tree is made on the first run under
# SUITE_BENCH_FILEOPS_DIR (default /tmp/suite-bench-fileops) and kept.
add_executable(bench_fileops ${CMAKE_CURRENT_SOURCE_DIR}/fileops/FileOpsBench.cpp)
target_link_libraries(bench_fileops PRIVATE shell benchmark::benchmark)
