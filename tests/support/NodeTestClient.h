#pragma once
// Building and sending requests to a running kestrix-node in the client's envelope, over
// TWireClient: message-channel sessions, tasks and plug-in calls.
#include <cstdint>
#include <memory>
#include <string>

#include "NodeProcess.h"
#include "RecordSet.h"
#include "VxParcel.h"
#include "WireClient.h"

struct TTestSession {
    TWireClient channel{TNodeProcess::kTransferKey};
    std::string user;
    std::int64_t connectionId = 0;
    std::int64_t sessionId = 0;
};

class TNodeTestClient {
public:
    // Connections come from `source` (a loopback address such as 127.0.0.2) when given, so that
    // a test can act as a client on another machine.
    explicit TNodeTestClient(const TNodeProcess& node, std::string source = {})
        : m_node(node), m_source(std::move(source))
    {
    }

    // Connects a message channel and waits for the address book; then logs in when a user is given.
    std::unique_ptr<TTestSession> Connect();
    std::unique_ptr<TTestSession> LogIn(const std::string& user, const std::string& password);
    static void MessageRequest(TVxParcel& p, std::int32_t requestId);

    // A task request of `s`'s session, or (s == nullptr) with the given pre-login credentials.
    static void TaskRequest(TVxParcel& p, const TTestSession* s, std::int32_t taskId,
                            const std::string& adminId = "", const std::string& adminPassword = "");
    // One exchange on a fresh task connection; false when no answer came.
    bool Task(const TVxParcel& request, TVxParcel& response) const;
    // Task 53. `in` is packed as the client packs it; `out` receives the unpacked output.
    // Returns "ProcessResult"; `error` gets "ErrorCode-ErrorText" on failure.
    bool Plugin(const TTestSession* s, const std::string& function, const TVxParcel& in, TVxParcel& out,
                std::string* error = nullptr, const std::string& adminId = "",
                const std::string& adminPassword = "") const;
    // GetDetail with one statement, as the service account when s is null.
    bool Select(const TTestSession* s, const std::string& sql, TRecordSet& rows,
                std::string* error = nullptr) const;
    // ExeSQLToConn with one statement.
    bool Execute(const TTestSession* s, const std::string& sql, std::string* error = nullptr) const;
    bool SetIntProp(const TTestSession& s, std::int32_t value) const;
    const std::string& Source() const { return m_source; }

private:
    const TNodeProcess& m_node;
    std::string m_source;
};
