# The cache file, the cache access, the helpers, the list rows and the daily refresh.
if(TARGET kxcore)
  set(_cache_tests
    ${CMAKE_CURRENT_LIST_DIR}/test_SqlText.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_CacheDb.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_DataHelpers.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_CacheInsert.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_CustDateFile.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_ListRows.cpp
  )
  if(EXISTS ${PROJECT_SOURCE_DIR}/app/core/CacheLoader.cpp AND EXISTS ${PROJECT_SOURCE_DIR}/middleware/DllPlugin.h)
    list(APPEND _cache_tests ${CMAKE_CURRENT_LIST_DIR}/test_CacheLoader.cpp)
  endif()
  kx_add_test(test_cache ${_cache_tests})
  target_link_libraries(test_cache PRIVATE kxcore Qt6::Gui)
  target_compile_definitions(test_cache PRIVATE KX_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  add_dependencies(test_cache custdatefile chinamap)
endif()

# The server-call unit and the loaders end to end, against kestrix-node with its demo data.
if(TARGET kxcore AND TARGET kxtest_node AND TARGET kxtest_qtmain AND TARGET kestrix-node
   AND EXISTS ${PROJECT_SOURCE_DIR}/app/core/ServerCall.cpp)
  kx_add_test(test_cache_node ${CMAKE_CURRENT_LIST_DIR}/test_ServerCall.cpp)
  target_link_libraries(test_cache_node PRIVATE kxtest_qtmain kxcore kxtest_node)
  target_compile_definitions(test_cache_node PRIVATE KX_TEST_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
  add_dependencies(test_cache_node custdatefile kestrix-node)
endif()
