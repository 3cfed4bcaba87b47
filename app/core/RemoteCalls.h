#pragma once
// The two server shortcuts. Both run on the calling thread and block for the plug-in caller's
// task time-out at most; a failure is written to the daily text log, never shown.
#include <string>

class TDllPlugin;
class TUserConnection;

// Runs one statement on the server database through "ExeSQLToConn" under the plug-in caller's
// current targets. True on success. The statement's values must already be quoted (SqlText).
bool RemoteExecSql(TDllPlugin& plugin, const std::string& statement);

// Runs the query through "GetDetail" on "LDB"/"china" (the targets are set on the plug-in caller,
// and its connection when one is given) and returns the named column of the first row; empty
// when the call fails or nothing is found.
std::string CallSDK_GetDetail(TDllPlugin& plugin, TUserConnection* connection, const std::string& query,
                              const std::string& column);
