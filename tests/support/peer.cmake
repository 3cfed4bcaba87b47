# Loopback test peers and the Qt-aware test main, shared by the middleware suites.
add_library(kxtest_peer STATIC ${CMAKE_CURRENT_LIST_DIR}/ScriptedPeer.cpp)
target_include_directories(kxtest_peer PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kxtest_peer PUBLIC middleware kxwire Threads::Threads)

# A gtest main that creates a QCoreApplication first. An object library, so that its main wins over
# gtest_main's: link it with target_link_libraries(<suite> PRIVATE kxtest_qtmain).
add_library(kxtest_qtmain OBJECT ${CMAKE_CURRENT_LIST_DIR}/QtTestMain.cpp)
target_link_libraries(kxtest_qtmain PUBLIC Qt6::Core GTest::gtest)
