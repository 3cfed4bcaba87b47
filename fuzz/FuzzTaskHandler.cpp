// The node's task handling: one request image per input, answered against in-memory databases.
// The fuzzer cannot forge enciphered credentials, so the input's first byte chooses whether the
// harness signs the request in (as a user or as the service account) and which task and plug-in
// it names. Input: mode (1 byte), inner length n (u16 little-endian), the inner parcel image
// that a plug-in call carries packed (n bytes), then the request image.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Ldb.h"
#include "NodeProtocol.h"
#include "TaskHandler.h"
#include "VxParcel.h"
#include "VxZlibExGz.h"
#include "WireProtocol.h"

namespace {

constexpr const char* kUser = "fuzzer";
constexpr const char* kUserPassword = "fuzz-pw";

// What a node holds between requests; renewed now and then so that state the inputs leave behind
// (rows, open queries) stays bounded over a long run.
struct TFuzzNode {
    TNodeConfig config;
    TUserRegistry users;
    TSessionTable sessions;
    TPagedQueries queries{std::chrono::milliseconds(300'000)};
    TNodeShared shared{config, users, sessions, queries};
    TTaskHandler handler{shared};
    TLdb db;

    TFuzzNode()
    {
        std::string error;
        if (!users.Open(":memory:", error) || !db.Open(":memory:") ||
            !db.Exec(std::string("INSERT INTO T_User (LoginName, LoginPassWord) VALUES ('") + kUser +
                     "', 'x')"))
            std::abort();
    }
};

constexpr std::int32_t kTasks[] = {
    TaskId::AddUser,    TaskId::UpdateUser,         TaskId::FetchBackupMessageIds,
    TaskId::PluginCall, TaskId::OpenPageQuery,      TaskId::FetchPage,
    TaskId::GetUser,    TaskId::PageQueryHeartbeat, TaskId::SetConnectionIntProp,
};
constexpr std::string_view kPlugins[] = {PluginContract::kGetDetail, PluginContract::kExeSQLToConn,
                                         PluginContract::kCSPluginAdd, PluginContract::kCSPluginEdit,
                                         PluginContract::kCSPluginDel};
constexpr int kRunsPerNode = 500;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static std::unique_ptr<TFuzzNode> node;
    static int runs = 0;
    if (!node || ++runs % kRunsPerNode == 0) {
        node.reset();
        node = std::make_unique<TFuzzNode>();
    }

    if (size < 3) return 0;
    const std::uint8_t mode = data[0];
    const std::size_t innerLength = std::min<std::size_t>(data[1] | (std::size_t(data[2]) << 8), size - 3);
    const std::string inner(reinterpret_cast<const char*>(data) + 3, innerLength);
    const std::string image(reinterpret_cast<const char*>(data) + 3 + innerLength, size - 3 - innerLength);
    std::vector<TPluginPush> pushes;
    // 0: the image as it came (also to the addressing port), 1: as the user, 2: as the service account
    const int signIn = mode % 3;
    if (signIn == 0) {
        (void)node->handler.Handle(image, node->db, pushes);
        (void)node->handler.HandleAddressing(image, "127.0.0.1");
        return 0;
    }

    // An earlier input may have renamed the account or changed its password.
    const TMiddlewareUser caller = signIn == 1
                                       ? TMiddlewareUser{kUser, "user", 1, "", ""}
                                       : TMiddlewareUser{node->config.serviceUser, "service", 0, "", ""};
    const std::string password = signIn == 1 ? kUserPassword : node->config.servicePassword;
    if (!node->users.Ensure(caller, password)) std::abort();

    TVxParcel request;
    request.SetTransferKey(node->config.transferKey);
    if (!request.LoadFromString(image)) request.Clear();
    request.PutSecureString("SystemFlag", SystemFlag::kTaskRequest);
    request.PutSecureString("_Admin_Id", caller.id);
    request.PutSecureString("_Admin_Password", password);
    const std::int32_t task = kTasks[(mode / 3) % std::size(kTasks)];
    request.PutInteger("TaskId", task);
    if (task == TaskId::PluginCall) {
        request.PutSecureString(PluginContract::kItemPluginId, kPlugins[(mode / 27) % std::size(kPlugins)]);
        request.PutBinary(PluginContract::kItemInParcelStream, GZipBytes(inner));
    }
    const std::string response = node->handler.Handle(request.SaveToString(), node->db, pushes);
    TVxParcel reply;
    if (!reply.LoadFromString(response) || reply.ItemCount() == 0) __builtin_trap();
    return 0;
}
