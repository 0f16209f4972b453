# Data protection and the device identity on OpenSSL's libcrypto.
if(NOT TARGET OpenSSL::Crypto)
  find_package(OpenSSL REQUIRED)
  set_target_properties(OpenSSL::SSL OpenSSL::Crypto PROPERTIES IMPORTED_GLOBAL TRUE)
endif()
target_link_libraries(platform PRIVATE OpenSSL::Crypto)
