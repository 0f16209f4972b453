# Secure sockets on OpenSSL.
if(NOT TARGET OpenSSL::SSL)
  find_package(OpenSSL REQUIRED)
  set_target_properties(OpenSSL::SSL OpenSSL::Crypto PROPERTIES IMPORTED_GLOBAL TRUE)
endif()
target_link_libraries(platform PRIVATE OpenSSL::SSL OpenSSL::Crypto)
