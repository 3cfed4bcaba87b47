# The management window and the SMS and site-message windows: their SQL texts alone, and the
# windows against a demo kestrix-node with a logged-in data module.
if(TARGET kxwindows AND TARGET kxtest_node)
  kx_add_test(test_manage
    ${CMAKE_CURRENT_LIST_DIR}/test_publish_main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_manage_Statements.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_manage_CarManage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_manage_Messages.cpp)
  target_link_libraries(test_manage PRIVATE kxwindows kxtest_node Qt6::Test SQLite::SQLite3)
  foreach(product custdatefile kestrix-node)
    if(TARGET ${product})
      add_dependencies(test_manage ${product})
    endif()
  endforeach()
endif()
