# Service components against kestrix-node on loopback: BinaryRPC("GetDetail") and FetchPage round
# trips beside the node's own work for the same answers.
if(TARGET middleware AND TARGET kxnode AND TARGET kxtest_node)
  add_executable(bench_services ${CMAKE_CURRENT_LIST_DIR}/bench_services.cpp)
  target_link_libraries(bench_services PRIVATE middleware kxnode kxtest_node Qt6::Core benchmark::benchmark)
endif()
