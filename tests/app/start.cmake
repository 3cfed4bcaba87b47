# The client's start-up, data module and login.
if(TARGET kxapp)
  kx_add_test(test_start_core
    ${CMAKE_CURRENT_LIST_DIR}/test_Settings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_LoginStore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_Login.cpp)
  target_link_libraries(test_start_core PRIVATE kxapp)

  set(_kx_login_tests ${CMAKE_CURRENT_LIST_DIR}/test_LoginMain.cpp ${CMAKE_CURRENT_LIST_DIR}/test_LoginForm.cpp)
  # Against a demo kestrix-node, when the build has one.
  if(TARGET kxtest_node AND TARGET kestrix-node)
    list(APPEND _kx_login_tests
      ${CMAKE_CURRENT_LIST_DIR}/test_LoginEndToEnd.cpp
      ${CMAKE_CURRENT_LIST_DIR}/test_WindowManager.cpp)
  endif()
  kx_add_test(test_login_form ${_kx_login_tests})
  target_link_libraries(test_login_form PRIVATE kxapp Qt6::Test)
  if(TARGET kxtest_node AND TARGET kestrix-node)
    target_link_libraries(test_login_form PRIVATE kxtest_node SQLite::SQLite3)
    add_dependencies(test_login_form kestrix-node)
    if(TARGET custdatefile)
      add_dependencies(test_login_form custdatefile)
    endif()
  endif()
endif()
