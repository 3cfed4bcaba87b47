#pragma once
// The task port's work: authenticates a request and runs its task. Called on worker threads,
// each with its own LDB connection; the shared tables are thread-safe. Also answers the
// addressing port's task 1 (called on the event loop; it touches no database).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Ldb.h"
#include "LoginThrottle.h"
#include "NodeConfig.h"
#include "PagedQueries.h"
#include "PluginFunction.h"
#include "SessionTable.h"
#include "UserRegistry.h"

class TVxParcel;

struct TNodeShared {
    const TNodeConfig& config;
    TUserRegistry& users;
    TSessionTable& sessions;
    TPagedQueries& queries;
    // What the node tells clients about itself (filled once the ports are bound).
    int messagePort = 0;
    int taskPort = 0;
    // Slows password guessing at logins and task credentials; none when null.
    TLoginThrottle* throttle = nullptr;
    // The area tree subscriptions are matched with; null: an area stands only for itself.
    const TAreaTree* areas = nullptr;
};

class TTaskHandler {
public:
    // An unpacked "InParcelStream" larger than this is refused.
    static constexpr std::size_t kMaxInParcelBytes = 64 * 1024 * 1024;

    explicit TTaskHandler(TNodeShared& shared) : m_shared(shared) {}

    // One task request image -> the response image. `pushes` receives what successful
    // plug-in calls announce. `peer` is the sender's address, for the login throttle.
    std::string Handle(std::string_view image, TLdb& db, std::vector<TPluginPush>& pushes,
                       std::string_view peer = {});
    // One addressing request image -> the response image. `localAddress` is the address the
    // client reached us at, told to it when the node listens on every address.
    std::string HandleAddressing(std::string_view image, const std::string& localAddress);

    // "NodeList" text: this node's one line.
    std::string NodeList(const std::string& address) const;

private:
    struct Caller {
        std::string user;
        bool service = false;
        std::int64_t connectionId = 0;  // the caller's message channel when he has a session
    };
    // False with `throttled` set when the credentials were not even checked.
    bool Authenticate(const TVxParcel& request, Caller& caller, std::string_view peer, bool& throttled) const;

    void Plugin(const TVxParcel& request, const Caller& caller, TLdb& db, TVxParcel& response,
                std::vector<TPluginPush>& pushes);
    void OpenQuery(const TVxParcel& request, const Caller& caller, TLdb& db, TVxParcel& response);
    void FetchPage(const TVxParcel& request, const Caller& caller, TLdb& db, TVxParcel& response);
    // Answers a failed statement with its reason, and logs both: the node's log shows every
    // database error a client was told of.
    void SqlFailure(TVxParcel& response, const Caller& caller, std::string_view task,
                    std::string_view statement, std::string_view error) const;
    void QueryHeartbeat(const TVxParcel& request, const Caller& caller, TVxParcel& response);
    void AddUser(const TVxParcel& request, const Caller& caller, TLdb& db, TVxParcel& response);
    void UpdateUser(const TVxParcel& request, const Caller& caller, TLdb& db, TVxParcel& response);
    // The T_User key whose rows the caller reads and writes; the service account has none.
    std::int64_t CallerKey(const Caller& caller, TLdb& db) const;
    // Ids that no task registers or changes: the service account's own.
    bool Reserved(const std::string& id) const;
    void GetUser(const TVxParcel& request, TVxParcel& response);
    void SetIntProp(const TVxParcel& request, const Caller& caller, TVxParcel& response);

    TNodeShared& m_shared;
};

// Puts "ProcessResult" false with the error items.
void PutFailure(TVxParcel& response, std::string_view code, std::string_view text);
