# Task round trip through the user connection vs raw TCP, and push-to-dispatch latency.
add_executable(bench_transport ${CMAKE_CURRENT_LIST_DIR}/bench_transport.cpp)
target_link_libraries(bench_transport PRIVATE middleware benchmark::benchmark)
