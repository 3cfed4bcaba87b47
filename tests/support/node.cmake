# TNodeProcess: starts kestrix-node on free loopback ports for end-to-end suites.
add_library(kxtest_node STATIC ${CMAKE_CURRENT_LIST_DIR}/NodeProcess.cpp)
target_include_directories(kxtest_node PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(kxtest_node PRIVATE KX_DEFAULT_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
if(TARGET kestrix-node)
  add_dependencies(kxtest_node kestrix-node)
endif()
