# Sockets, socket pool, user connection and task channel: the static library "middleware".
set(_kx_transport_units
  VxMisc VxNetUtils ThreadTimer SysCritical TapirSocket SocketPool
  ParcelQueue UserRequest UserResponse TaskThreadUnit TaskCommon ConnectionSettings SessionState
  TaskChannel MessageChannel MessageDispatcher SessionHeartbeat UserSession UserConnection)
set(_kx_transport_sources)
foreach(unit ${_kx_transport_units})
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${unit}.cpp)
    list(APPEND _kx_transport_sources ${unit}.cpp)
  endif()
endforeach()
add_library(middleware STATIC ${_kx_transport_sources})
target_include_directories(middleware PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(middleware PUBLIC kxwire Qt6::Core Qt6::Network Qt6::DBus Threads::Threads)
