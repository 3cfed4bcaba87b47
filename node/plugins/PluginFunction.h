#pragma once
// The plug-in functions of task 53. Each runs on a worker thread with that thread's LDB
// connection, reads its input parcel and fills its output parcel. A function that changes
// published information describes what every listening client should learn in `pushes`; the
// caller sends them only after the function succeeded.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Ldb.h"
#include "RecordSet.h"
#include "VxParcel.h"

class TAreaTree;

struct TPluginPush {
    std::string kind;    // "1" cargo source, "2" vehicle source, "3" special line, "4" subscription match
    std::string delSql;  // for the client's cache: removes the old copies; may be empty
    TRecordSet rows;     // the new rows with all their columns; may be empty
    // A subscription match goes to this user's channels alone (his login name); empty: to every
    // listening channel. It names the entry and the site message row written for it (0: none).
    std::string toUser;
    std::string entryKind;
    std::int64_t entryKey = 0;
    std::int64_t activityId = 0;
};

struct TPluginContext {
    TLdb& db;
    std::vector<TPluginPush> pushes;
    const TAreaTree* areas = nullptr;  // for subscription matching; null: areas match themselves only
};

// False with `error` = the reason; the output parcel is then not sent.
using TPluginFunction = bool (*)(TPluginContext& ctx, const TVxParcel& in, TVxParcel& out,
                                 std::string& error);

// Null for an unknown function id (matched exactly, as ids are).
TPluginFunction FindPluginFunction(std::string_view id);

namespace Plugins {

bool GetDetail(TPluginContext& ctx, const TVxParcel& in, TVxParcel& out, std::string& error);
bool ExeSQLToConn(TPluginContext& ctx, const TVxParcel& in, TVxParcel& out, std::string& error);
bool Add(TPluginContext& ctx, const TVxParcel& in, TVxParcel& out, std::string& error);
bool Edit(TPluginContext& ctx, const TVxParcel& in, TVxParcel& out, std::string& error);
bool Del(TPluginContext& ctx, const TVxParcel& in, TVxParcel& out, std::string& error);

// Shared by add, edit and delete: the pushes that announce `changes` (rows read inside the
// still open transaction). Changes to other tables announce nothing.
bool CollectPushes(TPluginContext& ctx, const std::vector<TLdbChange>& changes, std::string& error);

// The transaction of add, edit and delete. Each step returns false with `error` set; a failed
// statement or commit rolls the transaction back, and a failed commit drops the pushes.
bool BeginChange(TPluginContext& ctx, std::string& error);
bool RunChange(TPluginContext& ctx, const std::string& sql, unsigned allowed, TLdb::ClientResult& result,
               std::string& error);
// Collects the pushes announcing `changes`, delivers the subscriptions they meet, then commits.
bool CommitChange(TPluginContext& ctx, const std::vector<TLdbChange>& changes, std::string& error);

}  // namespace Plugins
