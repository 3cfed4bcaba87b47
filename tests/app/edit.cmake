# The publishing windows: their checks and statements alone, and the windows against a demo
# kestrix-node with a logged-in data module.
if(TARGET kxwindows AND TARGET kxtest_node)
  kx_add_test(test_edit
    ${CMAKE_CURRENT_LIST_DIR}/test_publish_main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_edit_Queries.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_edit_Windows.cpp)
  target_link_libraries(test_edit PRIVATE kxwindows kxtest_node Qt6::Test SQLite::SQLite3)
  foreach(product custdatefile chinamap kestrix-node)
    if(TARGET ${product})
      add_dependencies(test_edit ${product})
    endif()
  endforeach()
endif()
