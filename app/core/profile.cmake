# Profile (INI) files, shared by the client and the updater.
add_library(kxprofile STATIC ${CMAKE_CURRENT_LIST_DIR}/IniProfile.cpp ${CMAKE_CURRENT_LIST_DIR}/IniProfile.h)
target_include_directories(kxprofile PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kxprofile PUBLIC Qt6::Core)
