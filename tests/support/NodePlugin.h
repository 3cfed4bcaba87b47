#pragma once
// The plug-in caller over a connection to a test's kestrix-node, aimed as the client aims it, and
// its last error as one text for failure messages.
#include <memory>
#include <string>

#include "DllPlugin.h"
#include "NodeProcess.h"

inline std::unique_ptr<TDllPlugin> NodePlugin(TUserConnection& connection)
{
    auto p = std::make_unique<TDllPlugin>();
    p->SetUserConnection(&connection);
    p->SetTargetNodeId(TNodeProcess::kNodeId);
    p->SetTargetDatabaseId("LDB");
    p->SetTaskTimeout(10);
    return p;
}

inline std::string PluginError(TDllPlugin& plugin)
{
    std::string code, text;
    plugin.GetLastError(code, text);
    return code + " " + text;
}
