// kestrix-node: the reference middleware node. See NodeServer.h for the threads and limits.
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "DatabaseFile.h"
#include "DemoData.h"
#include "HttpRoot.h"
#include "NodeConfig.h"
#include "NodeLog.h"
#include "NodeServer.h"
#include "SubscriptionMatch.h"

namespace {

// Gives the folder that holds the running executable, taken from /proc/self/exe. Returns "." when
// the link cannot be read or has no slash.
std::string ExecutableDir()
{
    char path[4096];
    // readlink adds no terminating NUL, so the string below is built from the returned length n
    // alone.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string p(path, static_cast<std::size_t>(n));
    const auto slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

// Raises the soft limit on open descriptors to the hard limit. A failed query or set is ignored,
// and the node then runs with the old limit.
void RaiseOpenFileLimit()
{
    rlimit lim{};
    if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &lim);
    }
}

// Shared, the database's write-ahead log index is a mapped file (LDB.db-shm). When that file is
// truncated under the node or its pages cannot be backed, the next access raises SIGBUS: nothing
// can continue safely, but the operator learns why instead of seeing a bare signal.
void InstallSharedMemoryFaultReport()
{
    struct sigaction action {};
    // The handler only calls write and _exit, which may be used inside a signal handler. It never
    // returns, because returning would repeat the faulting access.
    action.sa_handler = [](int) {
        static constexpr char kText[] =
            "kestrix-node: the database's shared-memory file (LDB.db-shm) failed (truncated, or no space to "
            "back it): stopping. Start without --share-database to keep that index in memory.\n";
        // sizeof counts the terminating NUL, so one byte is left out.
        const ssize_t written = ::write(STDERR_FILENO, kText, sizeof kText - 1);
        (void)written;
        ::_exit(70);
    };
    // An empty mask blocks no further signals while the handler runs.
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGBUS, &action, nullptr);
}

}  // namespace

// Startup runs in a fixed order: arguments, database checks, user registry, demo data, area tree,
// server, optional HTTP folder and optional simulator thread. Run() then blocks until the event
// loop stops, and shutdown undoes the threads. Exit codes are 2 for bad arguments, 0 after help
// and 1 for any startup failure.
int main(int argc, char** argv)
{
    // Signals are taken by the event loop through a signalfd: block them before any thread starts.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGINT);
    sigaddset(&mask, SIGTERM);
    // Threads created later inherit this mask, so SIGINT and SIGTERM are never delivered to a
    // worker and reach only the event loop's signalfd.
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    // A write to a closed socket then fails with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    RaiseOpenFileLimit();

    TNodeConfig config;
    std::string error;
    bool help = false;
    if (!LoadNodeConfig(argc, argv, config, error, help)) {
        std::fprintf(stderr, "kestrix-node: %s\n%s", error.c_str(), NodeUsage());
        return 2;
    }
    if (help) {
        std::fputs(NodeUsage(), stdout);
        return 0;
    }
    // Without a configured path, the area file is looked for beside the executable.
    if (config.areasPath.empty()) config.areasPath = ExecutableDir() + "/CustDateFile.db";

    // Everything below opens the database; the process's way of reaching it is set first.
    TLdb::ShareFileWithOtherPrograms(config.shareDatabase);
    if (config.shareDatabase) InstallSharedMemoryFaultReport();
    const std::string database = config.DatabasePath();
    std::string detail;
    const DatabaseFile::State found = DatabaseFile::Inspect(database, detail);
    // A new file may be created with --create, or in demo mode when no file exists. For example,
    // demo mode with an existing database opens that file and does not create one.
    if (!DatabaseFile::MayOpen(
            database, config.create || (config.demo && found == DatabaseFile::State::Missing), error)) {
        NodeLog(error);
        return 1;
    }
    // Only an existing database is checked, because a missing or new file has nothing to verify
    // yet.
    if (found == DatabaseFile::State::Database && !DatabaseFile::QuickCheck(database, error)) {
        // Damage is told apart from other failures by the text of the error message.
        const bool damaged = error.find("is damaged") != std::string::npos;
        NodeLog(error + (damaged ? " (the node does not start on a damaged database; restore a copy)" : ""));
        return 1;
    }
    if (found != DatabaseFile::State::Database) NodeLog("creating a new database " + database);
    if (!MakeDatabaseFilesPrivate(config.DatabasePath(), error)) {
        NodeLog(error);
        return 1;
    }
    TUserRegistry users;
    if (!users.Open(config.DatabasePath(), error)) {
        // A lock conflict is recognised by the word "locked" in the message.
        const bool locked = error.find("locked") != std::string::npos;
        NodeLog("cannot open the database " + config.DatabasePath() + ": " + error +
                (locked ? " (another program or node has it open)" : ""));
        return 1;
    }
    // Ensure overwrites an existing entry, so on every start the service account takes the
    // configured password, type 0 and profile.
    if (!users.Ensure({config.serviceUser, "service account", 0, "", ""}, config.servicePassword)) {
        NodeLog("cannot register the service account");
        return 1;
    }
    NodeLog("database " + config.DatabasePath());

    TDemoData demo(config.areasPath);
    // This second connection serves the demo fill and the simulator thread. It is opened only when
    // one of them is enabled.
    TLdb demoDb;
    if (config.demo || config.simulatePerMinute > 0) {
        if (!demoDb.Open(config.DatabasePath())) {
            NodeLog("cannot open the database: " + demoDb.LastError());
            return 1;
        }
    }
    if (config.demo) {
        if (!demo.Fill(demoDb, users)) {
            NodeLog("cannot fill the demo data: " + demoDb.LastError());
            return 1;
        }
        NodeLog(std::string("demo data ready (areas from ") +
                (demo.HasAreaFile() ? config.areasPath : std::string("built-in ids")) + ")");
        for (const TDemoAccount& a : TDemoData::Accounts())
            std::printf("demo account: %s %s\n", a.loginName.c_str(), a.password.c_str());
    }

    TAreaTree areas;
    // An unreadable area file is not fatal. Matching then falls back to exact area equality.
    if (areas.Load(config.areasPath))
        NodeLog("subscriptions are matched with the area tree of " + config.areasPath + " (" +
                std::to_string(areas.Size()) + " areas)");
    else
        NodeLog("the area file cannot be read; a subscription's area matches only that area itself");

    TSessionTable sessions;
    TPagedQueries queries(config.queryExpiry,
                          {config.limits.maxQueriesPerUser, config.limits.maxQueriesTotal,
                           config.limits.maxQueryBytesPerUser, config.limits.maxQueryBytesTotal});
    TLoginThrottle throttle(config.limits);
    // shared keeps references to these locals, so they must outlive server. They do, because all
    // of them live until main returns.
    TNodeShared shared{config, users, sessions, queries};
    shared.throttle = &throttle;
    shared.areas = &areas;
    TNodeServer server(shared);
    if (!server.Start(error)) {
        NodeLog(error);
        return 1;
    }
    // The ports are printed only after Start succeeded and are flushed at once, so a launching
    // process can read them while the node keeps running.
    std::printf("kestrix-node listening on %s addressing=%d task=%d message=%d\n",
                config.listenAddress.c_str(), server.AddressingPort(), server.TaskPort(),
                server.MessagePort());
    std::fflush(stdout);
    NodeLog("node " + config.nodeId + " serving on " + config.listenAddress + " ports " +
            std::to_string(server.AddressingPort()) + "/" + std::to_string(server.TaskPort()) + "/" +
            std::to_string(server.MessagePort()));

    std::unique_ptr<THttpRoot> http;
    // An empty httpRoot leaves the HTTP server off.
    if (!config.httpRoot.empty()) {
        http = std::make_unique<THttpRoot>(config.httpRoot, config.limits);
        if (!http->Start(config.listenAddress, config.httpPort, error)) {
            NodeLog(error);
            return 1;
        }
        std::printf("kestrix-node serving %s over HTTP on %s port %d\n", config.httpRoot.c_str(),
                    config.listenAddress.c_str(), http->Port());
        std::fflush(stdout);
        NodeLog("HTTP folder " + config.httpRoot + " on port " + std::to_string(http->Port()));
    }

    std::mutex simMutex;
    std::condition_variable simWake;
    bool simStop = false;
    std::thread simulator;
    if (config.simulatePerMinute > 0) {
        simulator = std::thread([&] {
            // The interval is in whole milliseconds. For example, 120 per minute gives 60000 / 120
            // = 500 ms between entries.
            const auto every = std::chrono::milliseconds(60000 / config.simulatePerMinute);
            std::unique_lock lock(simMutex);
            // The predicate makes wait_for return true only once simStop is set, so each timeout
            // publishes one entry. simMutex stays held while publishing, so a stop request waits
            // for the current entry to finish.
            while (!simWake.wait_for(lock, every, [&] { return simStop; })) {
                TPluginPush push;
                if (!demo.PublishOne(demoDb, push)) {
                    NodeLog("simulator: " + demoDb.LastError());
                    continue;
                }
                // The simulated entry reaches its subscribers as a user's publish does.
                static const char* const kTables[] = {"T_SourceInformation", "T_CarInformation",
                                                      "T_SpecialLine"};
                // Kinds 1 to 3 index kTables as kind - 1. Any other kind, including a non-numeric
                // one for which atoi gives 0, skips subscription matching.
                const int kind = std::atoi(push.kind.c_str());
                TPluginContext ctx{demoDb, {push}, &areas};
                std::string error;
                if (kind >= 1 && kind <= 3 && push.rows.RowCount() > 0) {
                    push.rows.First();
                    // The table's key column is looked up in the schema, then read from the first
                    // row of the push to name the inserted row.
                    const std::string key(LdbSchema::FindTable(kTables[kind - 1])->key);
                    const std::vector<TLdbChange> changes{
                        {TLdbChange::Insert, kTables[kind - 1], push.rows.FieldByName(key).AsInteger()}};
                    if (!demoDb.Begin() || !SubscriptionMatch::Deliver(ctx, changes, error) ||
                        !demoDb.Commit()) {
                        demoDb.Rollback();
                        // Delivery may already have appended match pushes. Cutting back to the
                        // first entry keeps only the simulated entry itself.
                        ctx.pushes.resize(1);
                        NodeLog("simulator: subscriptions not delivered: " +
                                (error.empty() ? demoDb.LastError() : error));
                    }
                }
                // The entry is published even when matching failed or was skipped.
                server.Publish(ctx.pushes);
            }
        });
    }

    server.Run();

    if (simulator.joinable()) {
        {
            // simStop is set under the mutex before notifying, so the thread cannot miss the
            // wake-up between its check and its wait.
            std::lock_guard lock(simMutex);
            simStop = true;
        }
        simWake.notify_all();
        simulator.join();
    }
    // The HTTP folder is stopped only after the main server has returned from Run.
    if (http) http->Stop();
    NodeLog("stopped");
    return 0;
}
