# The update check is tested against the local HTTPS server of the definitions client's tests.
find_package(OpenSSL REQUIRED)
target_sources(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/core/protection/TlsTestServer.cpp)
target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/core/protection)
target_link_libraries(${target} PRIVATE OpenSSL::SSL OpenSSL::Crypto)
