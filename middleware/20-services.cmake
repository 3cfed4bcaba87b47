# Service components over the user connection: paged queries, plug-in calls, pushed messages,
# middleware user management.
target_sources(middleware PRIVATE
  DbAccessor.cpp
  DllPlugin.cpp
  MsgReceiver.cpp
  ServiceComponent.cpp
  UserManage.cpp
)
