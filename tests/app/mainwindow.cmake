# The main window: its SQL texts and paging as pure functions, the window over a local cache, and
# the window against a kestrix-node (server lists, searches, pushed information).
if(TARGET kxwindows)
  kx_add_test(test_mainwindow
    ${CMAKE_CURRENT_LIST_DIR}/test_mainMain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_mainQueries.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_mainWindow.cpp)
  target_link_libraries(test_mainwindow PRIVATE kxwindows Qt6::Test)
  target_compile_definitions(test_mainwindow PRIVATE KX_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  if(TARGET custdatefile)
    add_dependencies(test_mainwindow custdatefile)
  endif()
endif()

if(TARGET kxwindows AND TARGET kxtest_node)
  kx_add_test(test_mainwindow_node
    ${CMAKE_CURRENT_LIST_DIR}/test_mainMain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_mainServer.cpp)
  target_link_libraries(test_mainwindow_node PRIVATE kxwindows kxtest_node Qt6::Test)
  target_compile_definitions(test_mainwindow_node PRIVATE KX_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  if(TARGET custdatefile)
    add_dependencies(test_mainwindow_node custdatefile)
  endif()
endif()
