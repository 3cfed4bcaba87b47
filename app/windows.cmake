# The client's windows (kxwindows): the main window in main/, the publishing, detail, picker and
# search windows in publish/, the account windows in account/. Every .cpp of those three folders
# belongs to the library (the glob is checked again at build time), so a new window unit joins
# by being added to its folder; nobody needs to edit this file for it.
if(TARGET kxapp AND TARGET kxcore AND TARGET middleware AND TARGET kxwidgets)
  set(_kxwindows_dir ${CMAKE_CURRENT_LIST_DIR})
  file(GLOB _kxwindows_sources CONFIGURE_DEPENDS
    ${_kxwindows_dir}/main/*.cpp
    ${_kxwindows_dir}/publish/*.cpp
    ${_kxwindows_dir}/account/*.cpp)
  # A folder plugs its windows into the main window through its installer (widgets/WindowOpeners.h);
  # until it has one, an empty installer stands in.
  if(NOT EXISTS ${_kxwindows_dir}/publish/PublishWindows.cpp)
    list(APPEND _kxwindows_sources ${_kxwindows_dir}/main/installers/NoPublishWindows.cpp)
  endif()
  if(NOT EXISTS ${_kxwindows_dir}/account/AccountWindows.cpp)
    list(APPEND _kxwindows_sources ${_kxwindows_dir}/main/installers/NoAccountWindows.cpp)
  endif()

  add_library(kxwindows STATIC ${_kxwindows_sources})
  target_include_directories(kxwindows PUBLIC
    ${_kxwindows_dir}/main ${_kxwindows_dir}/publish ${_kxwindows_dir}/account)
  target_link_libraries(kxwindows PUBLIC kxwidgets kxapp kxcore middleware Qt6::Widgets)
  set_target_properties(kxwindows PROPERTIES AUTOMOC ON)
endif()
