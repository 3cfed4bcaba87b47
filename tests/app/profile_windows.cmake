# The profile, settings, record and search windows of the account folder. The lists run over a
# copy of the delivered cache; the profile and settings windows against a demo kestrix-node.
if(TARGET kxwindows)
  kx_add_test(test_account_lists
    ${CMAKE_CURRENT_LIST_DIR}/test_account_profile_main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_account_records.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_account_search.cpp)
  target_link_libraries(test_account_lists PRIVATE kxwindows Qt6::Test)
  target_compile_definitions(test_account_lists PRIVATE KX_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  if(TARGET custdatefile)
    add_dependencies(test_account_lists custdatefile)
  endif()
endif()

if(TARGET kxwindows AND TARGET kxtest_node)
  kx_add_test(test_account_profile
    ${CMAKE_CURRENT_LIST_DIR}/test_account_profile_main.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_account_profile.cpp)
  target_link_libraries(test_account_profile PRIVATE kxwindows kxtest_node Qt6::Test SQLite::SQLite3)
  target_compile_definitions(test_account_profile PRIVATE KX_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  foreach(product custdatefile kestrix-node)
    if(TARGET ${product})
      add_dependencies(test_account_profile ${product})
    endif()
  endforeach()
endif()
