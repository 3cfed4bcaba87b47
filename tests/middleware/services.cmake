# Service components against scripted nodes; the end-to-end suite against kestrix-node.
foreach(_suite plugin accessor receiver users)
  kx_add_test(test_services_${_suite} ${CMAKE_CURRENT_LIST_DIR}/test_services_${_suite}.cpp)
  target_link_libraries(test_services_${_suite} PRIVATE kxtest_qtmain kxtest_peer middleware)
endforeach()

if(TARGET kestrix-node AND TARGET kxtest_node)
  kx_add_test(test_services_e2e ${CMAKE_CURRENT_LIST_DIR}/test_services_e2e.cpp)
  target_link_libraries(test_services_e2e PRIVATE kxtest_qtmain kxtest_node middleware)
endif()
