# Wire-format units: parcel framing, Blowfish, gzip and record sets, with the libraries they
# are measured against.
add_executable(bench_wire ${CMAKE_CURRENT_LIST_DIR}/bench_wire.cpp)
target_link_libraries(bench_wire PRIVATE kxwire benchmark::benchmark)
if(OpenSSL_FOUND)
  target_link_libraries(bench_wire PRIVATE OpenSSL::Crypto)
  target_compile_definitions(bench_wire PRIVATE KX_BENCH_OPENSSL=1)
endif()
