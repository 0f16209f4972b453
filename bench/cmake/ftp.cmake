# Download and upload of a large file through the FTP client against the curl
# command, both on one vsftpd started on loopback.
add_executable(bench_ftp ${CMAKE_CURRENT_SOURCE_DIR}/ftp.cpp)
target_link_libraries(bench_ftp PRIVATE ftpshell ftptesting benchmark::benchmark)
