# The detail views, the area pickers, the search dialog and the shared window parts (pager, area
# field). The detail views run against a demo kestrix-node; the pickers read the delivered cache
# file and show the delivered map.
if(TARGET kxwindows AND TARGET kxtest_node)
  kx_add_test(test_publish
    ${CMAKE_CURRENT_LIST_DIR}/test_publish_main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_publish_AreaPickers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_publish_Search.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_publish_DetailViews.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_publish_Widgets.cpp)
  target_link_libraries(test_publish PRIVATE kxwindows kxtest_node Qt6::Test SQLite::SQLite3)
  foreach(product custdatefile chinamap kestrix-node)
    if(TARGET ${product})
      add_dependencies(test_publish ${product})
    endif()
  endforeach()
endif()
