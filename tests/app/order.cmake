# The subscription windows: rules, statements and match queries alone, and the manager, editor,
# detail and matches windows against a demo kestrix-node with a logged-in data module.
if(TARGET kxwindows AND TARGET kxtest_node)
  kx_add_test(test_order
    ${CMAKE_CURRENT_LIST_DIR}/test_order_main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_order_Queries.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_order_Windows.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_order_Matches.cpp)
  target_link_libraries(test_order PRIVATE kxwindows kxtest_node Qt6::Test SQLite::SQLite3)
  foreach(product custdatefile chinamap kestrix-node)
    if(TARGET ${product})
      add_dependencies(test_order ${product})
    endif()
  endforeach()
endif()
