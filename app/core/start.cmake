# The client's application core: settings, data module, start sequence and login (kxapp).
set(_kxapp_dir ${CMAKE_CURRENT_SOURCE_DIR}/core)
set(_kxapp_mw ${PROJECT_SOURCE_DIR}/middleware)
if(TARGET kxcore AND TARGET kxprofile AND TARGET middleware
   AND EXISTS ${_kxapp_mw}/DllPlugin.h AND EXISTS ${_kxapp_mw}/UserManage.h AND EXISTS ${_kxapp_mw}/DbAccessor.h
   AND EXISTS ${_kxapp_dir}/CacheLoader.cpp)
  add_library(kxapp STATIC
    ${_kxapp_dir}/AppMessage.cpp
    ${_kxapp_dir}/LoginStore.cpp
    ${_kxapp_dir}/IconSet.cpp
    ${_kxapp_dir}/DataModuleCell.cpp
    ${_kxapp_dir}/Login.cpp
    ${_kxapp_dir}/LoginForm.cpp
    ${_kxapp_dir}/WindowManagerCell.cpp
  )
  target_include_directories(kxapp PUBLIC ${_kxapp_dir})
  target_link_libraries(kxapp PUBLIC kxcore kxprofile middleware Qt6::Widgets)
  # The one style sheet of every window.
  qt_add_resources(kxapp kxstyle
    PREFIX /kestrix
    BASE ${CMAKE_CURRENT_SOURCE_DIR}/resources
    FILES ${CMAKE_CURRENT_SOURCE_DIR}/resources/kestrix.qss ${CMAKE_CURRENT_SOURCE_DIR}/resources/check.xpm)

  # The delivered AppConfig.ini carries an old refresh date, so that the first login of a new
  # user fills the two-day mirror (an absent date would switch the refresh off for good).
  add_custom_target(kxapp_appconfig ALL
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${CMAKE_CURRENT_SOURCE_DIR}/resources/AppConfig.ini
            -DTARGET=${CMAKE_BINARY_DIR}/bin/AppConfig.ini
            -P ${CMAKE_CURRENT_SOURCE_DIR}/resources/InstallIfMissing.cmake
    VERBATIM)
  add_dependencies(kxapp kxapp_appconfig)
endif()
