#pragma once
// The plug-in caller over a connection to a test's kestrix-node, aimed as the client aims it, and
// its last error as one text for failure messages.
#include <memory>
#include <string>

#include "DllPlugin.h"
#include "NodeProcess.h"
#include "VxParcel.h"

inline std::unique_ptr<TDllPlugin> NodePlugin(TUserConnection& connection)
{
    auto p = std::make_unique<TDllPlugin>();
    p->SetUserConnection(&connection);
    p->SetTargetNodeId(TNodeProcess::kNodeId);
    p->SetTargetDatabaseId("LDB");
    p->SetTaskTimeout(10);
    return p;
}

// A cargo entry from Area 1 to Area 2 published as a user would (CSPlugin_Add with the routing
// items), which the node pushes to every tagged connection.
inline bool PublishCargo(TDllPlugin& plugin, const std::string& userId, const std::string& goods,
                         TVxParcel& result)
{
    TVxParcel add;
    add.PutString("TargetNodeId", TNodeProcess::kNodeId);
    add.PutInteger("TargetUserType", 0);
    add.PutInteger("BroadcastMode", 1);
    add.PutCodePageString("strSQL",
                          "INSERT INTO [T_SourceInformation]([StartArea],[ArrivedArea],[FoodName],[Weight],"
                          "[UserId],[AddTime],[InsertTime]) VALUES ('1','2','" +
                              goods + "','20吨','" + userId + "','2030-1-1 8:00:00','2030-1-1 8:00:00')");
    return plugin.BinaryRPC("CSPlugin_Add", "", add, result);
}

inline std::string PluginError(TDllPlugin& plugin)
{
    std::string code, text;
    plugin.GetLastError(code, text);
    return code + " " + text;
}
