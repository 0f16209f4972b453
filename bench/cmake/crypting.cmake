# Encrypting and decrypting a 500 MB file through the encrypted-file engine,
# against the openssl command with the same cipher and key on the same file.
add_executable(bench_crypting ${CMAKE_CURRENT_SOURCE_DIR}/crypting.cpp)
if(NOT TARGET OpenSSL::Crypto)
  find_package(OpenSSL REQUIRED)
endif()
target_link_libraries(bench_crypting PRIVATE crypting OpenSSL::Crypto benchmark::benchmark)
