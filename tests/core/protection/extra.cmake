# The definitions client is tested against a local HTTPS server built on OpenSSL in the test.
find_package(OpenSSL REQUIRED)
target_link_libraries(${target} PRIVATE OpenSSL::SSL OpenSSL::Crypto)
