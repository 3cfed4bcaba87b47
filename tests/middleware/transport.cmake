# Sockets, socket pool, user connection and task channel.
foreach(_suite helpers pool socket task connection syscritical)
  kx_add_test(test_transport_${_suite} ${CMAKE_CURRENT_LIST_DIR}/test_transport_${_suite}.cpp)
  target_link_libraries(test_transport_${_suite} PRIVATE kxtest_qtmain kxtest_peer middleware)
endforeach()

# Against a real kestrix-node.
if(TARGET kxtest_node)
  kx_add_test(test_transport_e2e ${CMAKE_CURRENT_LIST_DIR}/test_transport_e2e.cpp)
  target_link_libraries(test_transport_e2e PRIVATE kxtest_qtmain kxtest_node middleware)
endif()
