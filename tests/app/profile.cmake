kx_add_test(test_IniProfile ${CMAKE_CURRENT_LIST_DIR}/test_IniProfile.cpp)
target_link_libraries(test_IniProfile PRIVATE kxprofile)
