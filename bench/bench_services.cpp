// Round trips of the service components against kestrix-node on loopback, next to the node's own
// work for the same answer:
//   BM_BinaryRPC_GetDetail30  TDllPlugin::BinaryRPC("GetDetail") of 30 T_SourceInformation rows
//   BM_FetchPage27            TDBAccessor::FetchPage of 27 rows of an open paged query
//   BM_NodeWork_*             the same answers produced in-process from the node's database:
//                             unpack the input, run the statement (or read the page), encode and
//                             gzip the reply, build the response image
// Argument 0: a fresh task connection per call (the pool held back by a 2-second reuse delay);
// 1: a reused pooled socket, as the pool hands them out.
// Starts its own node with the demo data set; needs nothing else running.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "DbAccessor.h"
#include "DllPlugin.h"
#include "Ldb.h"
#include "NodeProcess.h"
#include "PagedQueries.h"
#include "PluginFunction.h"
#include "RecordSet.h"
#include "SocketPool.h"
#include "UserConnection.h"
#include "VxParcel.h"
#include "VxZlibExGz.h"

using namespace std::chrono_literals;

namespace {

constexpr const char* kDetailSql = "select top 30 * from T_SourceInformation order by InforId desc";
constexpr const char* kPagedSql = "select * from T_SourceInformation order by InforId desc";

TNodeProcess& Node()
{
    static TNodeProcess* node = [] {
        TNodeOptions options;
        options.demo = true;
        return new TNodeProcess(options);
    }();
    return *node;
}

// A logged-in service-account session whose task sockets come from its own pool.
struct TSession {
    std::unique_ptr<TSocketPool> pool;
    std::unique_ptr<TUserConnection> conn;
    std::unique_ptr<TDllPlugin> plugin;
    std::unique_ptr<TDBAccessor> accessor;
    bool ok = false;

    explicit TSession(bool reuseSockets)
    {
        TNodeProcess& node = Node();
        if (!node.Started()) return;
        TSocketPool::TOptions o;
        if (reuseSockets) {
            o.reuseDelay = 0ms;
        } else {
            // A new connection per call; the released ones are closed soon so they do not pile up.
            o.reuseDelay = 2000ms;
            o.idleLimit = 200ms;
            o.reaperInterval = 100ms;
        }
        pool = std::make_unique<TSocketPool>(o);
        conn = std::make_unique<TUserConnection>();
        conn->SetSocketPool(pool.get());
        conn->SetRootNodeId(TNodeProcess::kNodeId);
        conn->SetUserNodeId(TNodeProcess::kNodeId);
        conn->SetRootNodeAddress(node.Address());
        conn->SetRootNodeAddressingPort(node.AddressingPort());
        conn->SetUserNodeMsgPort(node.MessagePort());
        conn->SetUserNodeTaskPort(node.TaskPort());
        // A demo user: the board is read under a user's own session.
        const auto& account = node.DemoAccounts().at(0);
        conn->SetUserId(account.loginName);
        conn->SetUserPassword(account.password);
        if (!conn->Connect() || !conn->Login()) return;
        plugin = std::make_unique<TDllPlugin>();
        plugin->SetUserConnection(conn.get());
        plugin->SetTargetNodeId(TNodeProcess::kNodeId);
        plugin->SetTargetDatabaseId("LDB");
        plugin->SetTaskTimeout(10);
        accessor = std::make_unique<TDBAccessor>();
        accessor->SetUserConnection(conn.get());
        accessor->SetTargetNodeId(TNodeProcess::kNodeId);
        accessor->SetTargetDatabaseId("LDB");
        accessor->SetTaskTimeout(10);
        ok = true;
    }
    ~TSession()
    {
        accessor.reset();
        plugin.reset();
        if (conn) conn->Logout();
        conn.reset();
    }
};

std::string LastError(TDllPlugin& p)
{
    std::string code, text;
    p.GetLastError(code, text);
    return code + " " + text;
}

void BM_BinaryRPC_GetDetail30(benchmark::State& state)
{
    TSession s(state.range(0) != 0);
    if (!s.ok) return state.SkipWithError("no session with the node");
    TVxParcel in;
    in.PutCodePageString("StrSql", kDetailSql);
    for (auto _ : state) {
        TVxParcel out;
        if (!s.plugin->BinaryRPC("GetDetail", "", in, out))
            return state.SkipWithError(LastError(*s.plugin).c_str());
        TRecordSet rows;
        if (!out.GetDataSet("CustomerList", rows) || rows.RowCount() != 30)
            return state.SkipWithError("not 30 rows");
    }
}
BENCHMARK(BM_BinaryRPC_GetDetail30)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

void BM_FetchPage27(benchmark::State& state)
{
    TSession s(state.range(0) != 0);
    if (!s.ok) return state.SkipWithError("no session with the node");
    std::int32_t id = 0, session = 0, all = 0;
    if (!s.accessor->OpenPageQuery(kPagedSql, id, session, all) || all < 27)
        return state.SkipWithError("paged query not opened");
    const int fullPages = all / 27;
    int page = 0;
    for (auto _ : state) {
        TRecordSet rows;
        if (!s.accessor->FetchPage(id, session, 27, page++ % fullPages, rows) || rows.RowCount() != 27)
            return state.SkipWithError("page not fetched");
    }
}
BENCHMARK(BM_FetchPage27)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

// The node's answer to a GetDetail call, as its task handler builds it.
std::string NodeDetailAnswer(TLdb& db, const std::string& zippedIn)
{
    TVxParcel in;
    in.LoadFromString(GUnzipBytes(zippedIn));
    TPluginContext ctx{db, {}};
    TVxParcel out;
    std::string error;
    if (!Plugins::GetDetail(ctx, in, out, error)) return {};
    TVxParcel response;
    response.SetTransferKey(TNodeProcess::kTransferKey);
    response.PutBoolean("ProcessResult", true);
    response.PutBinary("OutParcelStream", GZipBytes(out.SaveToString()));
    return response.SaveToString();
}

void BM_NodeWork_GetDetail30(benchmark::State& state)
{
    if (!Node().Started()) return state.SkipWithError(Node().Error().c_str());
    TLdb db;
    if (!db.Open(Node().DatabasePath())) return state.SkipWithError(db.LastError().c_str());
    TVxParcel in;
    in.PutCodePageString("StrSql", kDetailSql);
    const std::string zipped = GZipBytes(in.SaveToString());
    for (auto _ : state) {
        if (NodeDetailAnswer(db, zipped).empty()) return state.SkipWithError(db.LastError().c_str());
    }
}
BENCHMARK(BM_NodeWork_GetDetail30)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_NodeWork_FetchPage27(benchmark::State& state)
{
    if (!Node().Started()) return state.SkipWithError(Node().Error().c_str());
    // The node reads each page from the database when it is asked for.
    TLdb db;
    std::int64_t records = 0;
    if (!db.Open(Node().DatabasePath()) || !db.CountClient(kPagedSql, records))
        return state.SkipWithError(db.LastError().c_str());
    const std::int64_t fullPages = std::max<std::int64_t>(records / 27, 1);
    std::int64_t page = 0;
    for (auto _ : state) {
        TRecordSet rows;
        if (!db.PageClient(kPagedSql, (page++ % fullPages) * 27, 27, rows))
            return state.SkipWithError(db.LastError().c_str());
        TVxParcel response;
        response.SetTransferKey(TNodeProcess::kTransferKey);
        response.PutBoolean("ProcessResult", true);
        response.PutBinary("PageData", GZipBytes(rows.SaveToBytes()));
        benchmark::DoNotOptimize(response.SaveToString());
    }
}
BENCHMARK(BM_NodeWork_FetchPage27)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv)
{
    // The connection's session operations run the Qt event loop while they wait.
    QCoreApplication app(argc, argv);
    // The node's own work is measured on its database beside the running node.
    TLdb::ShareFileWithOtherPrograms(true);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete &Node();
    return 0;
}
