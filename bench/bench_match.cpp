// Subscription matching on publish: 100,000 line subscriptions of 1,000 users over the delivered
// area tree (cities, a twentieth of them whole provinces), and the node's cost per published cargo
// source of finding the subscriptions it meets and writing their site messages and SMS request
// rows, inside the publishing transaction (rolled back after each sample). Reported as median and
// p99 per publish, with the (StartArea, ArrivedArea) index of T_OrderCondition (index:1) and
// without it (index:0), and the matches found per publish.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Ldb.h"
#include "PluginFunction.h"
#include "SubscriptionMatch.h"
#include "WireProtocol.h"

namespace {

// The subscription and user counts are fixed, so both benchmark arguments match against the same
// 100,000 rows over 1,000 users.
constexpr int kSubscriptions = 100000;
constexpr int kUsers = 1000;
// This is the number of publishes per sample with the index; the unindexed argument runs a
// twentieth of it, 100.
constexpr int kPublishes = 2000;

// Fixture is a fresh database file holding generated users and subscriptions, plus the delivered
// area tree and its node IDs split by depth; it is built once and shared by both arguments.
struct Fixture {
    std::filesystem::path path;
    TLdb db;
    TAreaTree areas;
    std::vector<std::int64_t> cities, provinces, counties;
    std::vector<std::int64_t> users;

    bool Make()
    {
        path =
            std::filesystem::temp_directory_path() / ("kx-bench-match-" + std::to_string(::getpid()) + ".db");
        // Removing the file and its -wal and -shm companions first means no rows from an earlier
        // run with the same process ID remain.
        for (const char* s : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + s);
        if (!areas.Load(KX_BENCH_DELIVERED_CACHE) || !db.Open(path.string())) return false;
        sqlite3* file = nullptr;
        sqlite3_open_v2(KX_BENCH_DELIVERED_CACHE, &file, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(file, "SELECT ID, Depth FROM T_Provinces", -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW) {
            // Depth 1 counts as a province, 2 as a city and any other depth as a county; the IDs
            // come straight from the delivered file.
            const int depth = sqlite3_column_int(s, 1);
            (depth == 1 ? provinces : depth == 2 ? cities : counties).push_back(sqlite3_column_int64(s, 0));
        }
        sqlite3_finalize(s);
        sqlite3_close_v2(file);
        if (cities.empty() || provinces.empty()) return false;
        // Without deeper nodes, county publishes fall back to cities, so the half-and-half draw
        // below always has a pool.
        if (counties.empty()) counties = cities;

        // The fixed seed 17 makes every run build the same subscriptions.
        std::mt19937_64 rng(17);
        if (!db.Begin()) return false;
        for (int i = 0; i < kUsers; ++i) {
            if (!db.Exec("INSERT INTO T_User (LoginName, UserName, Cellphone) VALUES ('u" +
                         std::to_string(i) + "', 'u', '13800000000')"))
                return false;
            users.push_back(sqlite3_last_insert_rowid(db.Handle()));
        }
        TLdbStatement ins = db.Prepare(
            "INSERT INTO T_OrderCondition (UserID, StartArea, ArrivedArea, Type, BeginTime, EndTime, "
            "OrderObject, "
            "OrderWay, UpdateNumber, SMoney, Status, UpdateTime, IsRound, AddTime) VALUES (?, ?, ?, 0, "
            "'2020-01-01 00:00:00.000', '2020-01-01 00:00:00.000', ?, ?, 0, '', 0, '2020-01-01 "
            "00:00:00.000', ?, "
            "'2020-01-01 00:00:00.000')");
        if (!ins) return false;
        for (int i = 0; i < kSubscriptions; ++i) {
            // About one draw in 20 uses provinces for both ends, so roughly 5,000 of the 100,000
            // name whole provinces; start and arrival always come from the same pool.
            const auto& pool = rng() % 20 == 0 ? provinces : cities;
            sqlite3_bind_int64(ins.get(), 1, users[rng() % users.size()]);
            sqlite3_bind_int64(ins.get(), 2, pool[rng() % pool.size()]);
            sqlite3_bind_int64(ins.get(), 3, pool[rng() % pool.size()]);
            // Parameter 4 is 1 or 4, parameter 5 ranges 3 to 7 and parameter 6 ranges 0 to 2, each
            // drawn uniformly.
            sqlite3_bind_int(ins.get(), 4, rng() % 2 ? 1 : 4);
            sqlite3_bind_int(ins.get(), 5, 3 + static_cast<int>(rng() % 5));
            sqlite3_bind_int(ins.get(), 6, static_cast<int>(rng() % 3));
            if (sqlite3_step(ins.get()) != SQLITE_DONE) return false;
            // Reset lets the one prepared statement serve every row; all six bindings are
            // overwritten on each pass.
            sqlite3_reset(ins.get());
        }
        return db.Commit();
    }
    ~Fixture()
    {
        for (const char* s : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + s);
    }
};

Fixture& Shared()
{
    static Fixture f;
    // Make runs only on the first call; after a failure, every call reports it and still returns
    // the fixture.
    static const bool made = f.Make();
    if (!made) std::fprintf(stderr, "bench_match: cannot build the fixture: %s\n", f.db.LastError().c_str());
    return f;
}

void BM_MatchOnPublish(benchmark::State& state)
{
    Fixture& f = Shared();
    const bool indexed = state.range(0) != 0;
    f.db.SetCaller(TLdb::kSystem);
    // Creating or dropping the index changes the shared file before sampling, so Arg(1) runs with
    // the index and the following Arg(0) runs after it is dropped.
    f.db.Exec(indexed ? "CREATE INDEX IF NOT EXISTS ix_T_OrderCondition_StartArea_ArrivedArea ON "
                        "T_OrderCondition (StartArea, ArrivedArea)"
                      : "DROP INDEX IF EXISTS ix_T_OrderCondition_StartArea_ArrivedArea");
    std::mt19937_64 rng(42);
    std::vector<double> samples;
    std::size_t matches = 0;
    const int publishes = indexed ? kPublishes : kPublishes / 20;
    for (auto _ : state) {
        samples.clear();
        matches = 0;
        for (int i = 0; i < publishes; ++i) {
            const std::int64_t publisher = f.users[rng() % f.users.size()];
            // Half from a county (its city and province are looked up too), half from a city.
            const auto& pool = rng() % 2 ? f.counties : f.cities;
            // Each publish gets its own transaction, which is rolled back after timing, so neither
            // the cargo row nor anything Deliver writes survives into the next sample.
            if (!f.db.Begin()) {
                state.SkipWithError("begin failed");
                return;
            }
            f.db.Exec(
                "INSERT INTO T_SourceInformation (StartArea, ArrivedArea, FoodName, UserId, AddTime) VALUES "
                "(" +
                std::to_string(pool[rng() % pool.size()]) + "," + std::to_string(pool[rng() % pool.size()]) +
                ",'钢材'," + std::to_string(publisher) + ",'2030-01-01 00:00:00.000')");
            // A single change record names the new cargo row by its rowid.
            const std::vector<TLdbChange> changes{
                {TLdbChange::Insert, "T_SourceInformation", sqlite3_last_insert_rowid(f.db.Handle())}};
            TPluginContext ctx{f.db, {}, &f.areas};
            ctx.db.SetCaller(publisher);
            std::string error;
            // Only Deliver is timed; the insert and the rollback fall outside t0..t1.
            const auto t0 = std::chrono::steady_clock::now();
            const bool ok = SubscriptionMatch::Deliver(ctx, changes, error);
            const auto t1 = std::chrono::steady_clock::now();
            f.db.SetCaller(TLdb::kSystem);
            f.db.Rollback();
            if (!ok) {
                state.SkipWithError(error.c_str());
                return;
            }
            matches += ctx.pushes.size();
            samples.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        }
    }
    // With Iterations(1) the loop body runs once. For 2,000 samples, the median is index 1,000 and
    // p99 is index 1,980; for 100 samples, they are 50 and 99.
    std::sort(samples.begin(), samples.end());
    state.counters["median_us"] = samples[samples.size() / 2];
    state.counters["p99_us"] = samples[samples.size() * 99 / 100];
    // The number of ctx.pushes entries summed over all publishes, divided by the number of
    // publishes.
    state.counters["matches_per_publish"] = double(matches) / double(samples.size());
}
BENCHMARK(BM_MatchOnPublish)->ArgName("index")->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
