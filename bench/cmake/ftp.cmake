# Download and upload of a large file through the FTP client against libcurl
# in the same process (same 16 KB buffer), both on one vsftpd started on
# loopback, pair by pair; and the curl command for reference.
add_executable(bench_ftp ${CMAKE_CURRENT_SOURCE_DIR}/ftp.cpp)
target_link_libraries(bench_ftp PRIVATE ftpshell ftptesting PkgConfig::CURL benchmark::benchmark)
