# Task round trip through the user connection vs raw TCP, push-to-dispatch latency, and a push to
# the receiver's decoded rows.
add_executable(bench_transport ${CMAKE_CURRENT_LIST_DIR}/bench_transport.cpp)
target_link_libraries(bench_transport PRIVATE middleware benchmark::benchmark)
