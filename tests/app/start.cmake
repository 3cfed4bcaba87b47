# The client's start-up, data module and login.
if(TARGET kxapp)
  kx_add_test(test_start_core
    ${CMAKE_CURRENT_LIST_DIR}/test_Settings.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_LoginStore.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_Login.cpp)
  target_link_libraries(test_start_core PRIVATE kxapp)
endif()

if(TARGET kxapp)
  kx_add_test(test_login_form
    ${CMAKE_CURRENT_LIST_DIR}/test_LoginMain.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_LoginForm.cpp)
  target_link_libraries(test_login_form PRIVATE kxapp Qt6::Test)
endif()
