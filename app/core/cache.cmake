# The local cache and the helper functions every window uses (no widgets here).
set(_kxcore_dir ${CMAKE_CURRENT_SOURCE_DIR}/core)
set(_kxcore_sources
  ${_kxcore_dir}/SqlText.cpp
  ${_kxcore_dir}/CacheDb.cpp
  ${_kxcore_dir}/DataHelpers.cpp
  ${_kxcore_dir}/CacheInsert.cpp
  ${_kxcore_dir}/Settings.cpp
  ${_kxcore_dir}/Paging.cpp
  ${_kxcore_dir}/Favourites.cpp
  ${_kxcore_dir}/ListRows.cpp
)
# The server-call unit and the loaders call the plug-in caller of the middleware.
foreach(unit ServerCall CacheLoader)
  if(EXISTS ${_kxcore_dir}/${unit}.cpp AND EXISTS ${PROJECT_SOURCE_DIR}/middleware/DllPlugin.h)
    list(APPEND _kxcore_sources ${_kxcore_dir}/${unit}.cpp)
  endif()
endforeach()

add_library(kxcore STATIC ${_kxcore_sources})
target_include_directories(kxcore PUBLIC ${_kxcore_dir})
target_link_libraries(kxcore PUBLIC kxwire SQLite::SQLite3 Qt6::Core Threads::Threads)
foreach(dep kxprofile middleware)
  if(TARGET ${dep})
    target_link_libraries(kxcore PUBLIC ${dep})
  endif()
endforeach()
