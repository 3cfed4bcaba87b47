# kestrix-node under load: GetDetail calls per second with 1 and 8 clients, one push to 500 channels.
if(TARGET kxtest_nodewire)
  add_executable(bench_node ${CMAKE_CURRENT_LIST_DIR}/bench_node.cpp)
  target_link_libraries(bench_node PRIVATE kxtest_nodewire kxwire benchmark::benchmark)
endif()
