// The main window's local list pages against the bare SQLite statements that give the same answer,
// on cache files of 200,000 and 1,000,000 entries made here from the delivered CustDateFile.db
// (its schema and indexes, its area tree) and removed at the end.
//
// One case is one page as the window shows it: the count statement and the page statement of
// MainListQueries for a list kind ("1" combined cargo + vehicle, "2" cargo, "3" vehicle, "4"
// special lines), with or without an area filter (Jiangsu and its cities), in the default order
// (newest first) or by departure area, on page 1 or page 10. The bare statements are the minimal
// ones for the same rows: count(*) of each table under the filter, and each table's first rows in
// the same order (for the combined list both tables' first offset + 27 rows, as any merge needs).
// Both sides run through the same sqlite3 calls, every column of every row read.
//
// Reported per case: the iteration time of the window's statements, and counters from alternating
// runs in the same process, in CPU time: list_ms and bare_ms (the best of the rounds), ratio =
// list_ms / bare_ms and median_ratio (the same of the medians). Half of the
// entries are cargo, half vehicles; special lines a quarter on top. AddTime spreads over two days,
// so several entries share every second.
#include <benchmark/benchmark.h>

#include "MainListQueries.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using MainListQueries::TListSort;
using MainListQueries::TListSortKey;

constexpr int kPageSize = 27;
constexpr int kRatioRounds = 31;
constexpr int kSizes[] = {200'000, 1'000'000};

fs::path& WorkDir()
{
    static fs::path dir;
    return dir;
}

bool Exec(sqlite3* db, const std::string& sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return true;
    std::fprintf(stderr, "bench_lists: %s\n  in %s\n", error ? error : "?", sql.substr(0, 300).c_str());
    sqlite3_free(error);
    return false;
}

// Runs a statement to its end, reading every column of every row; the number of rows.
int RunAll(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "bench_lists: %s\n  in %s\n", sqlite3_errmsg(db), sql.c_str());
        return -1;
    }
    int rows = 0;
    std::size_t bytes = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        ++rows;
        for (int c = 0; c < sqlite3_column_count(statement); ++c) {
            const unsigned char* text = sqlite3_column_text(statement, c);
            bytes += text ? static_cast<std::size_t>(sqlite3_column_bytes(statement, c)) : 0;
        }
    }
    sqlite3_finalize(statement);
    benchmark::DoNotOptimize(bytes);
    return rows;
}

long long Number(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* statement = nullptr;
    long long value = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return value;
}

std::string Text(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* statement = nullptr;
    std::string value;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
        value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    return value;
}

// A cache file of `entries` entries, made once per size.
sqlite3* Cache(int entries)
{
    static std::map<int, sqlite3*> open;
    if (const auto found = open.find(entries); found != open.end()) return found->second;
    const fs::path file = WorkDir() / ("CustDateFile-" + std::to_string(entries) + ".db");
    fs::copy_file(KX_BENCH_DELIVERED_CACHE, file, fs::copy_options::overwrite_existing);
    sqlite3* db = nullptr;
    if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) return nullptr;
    const int half = entries / 2;
    const int lines = entries / 4;
    // Departures and arrivals among the provinces and cities, times over two days ending at
    // 2024-05-03 10:00, rising with the key as entries arrive.
    // (The row's i keeps the look-up correlated: an uncorrelated one would run once for all rows.)
    const std::string area =
        "(select ID from areas where n=1+(abs(random())+i-i)%(select count(*) from areas))";
    const auto time = [](int count) {
        return "strftime('%Y-%m-%d %H:%M:%S',1714730400-172800+(i*172800)/" + std::to_string(count) +
               ",'unixepoch')";
    };
    const auto rows = [](int count) {
        return "with recursive c(i) as (select 1 union all select i+1 from c where i<" +
               std::to_string(count) + ") ";
    };
    const bool ok =
        Exec(db, "pragma journal_mode=off; pragma synchronous=off; begin") &&
        Exec(db,
             "create temp table areas(n integer primary key, ID integer); insert into areas(ID) select ID "
             "from "
             "T_Provinces where Depth in ('1','2')") &&
        Exec(db, rows(half) +
                     "insert into "
                     "T_SourceInformation(InforId,StartArea,ArrivedArea,FoodName,Weight,Number,InforNote,"
                     "UserId,Addtime,Mileage,InsertTime) select i," +
                     area + "," + area +
                     ",'货物'||(i%300),'12吨','1','急走，价格面议，'||i,1000+abs(random())%20000," +
                     time(half) + ",'1200'," + time(half) + " from c") &&
        Exec(db,
             rows(half) +
                 "insert into T_CarInformation(InforId,Title,StartArea,ArrivedArea,CarNote,UserId,AddTime,"
                 "CarWeight,CarLength,CarNumber,InsertTime) select i,'9.6米高栏车'||(i%50)," +
                 area + "," + area + ",'回程车求货，'||i,1000+abs(random())%20000," + time(half) +
                 ",'30吨','9.6米','苏A'||i," + time(half) + " from c") &&
        Exec(db,
             rows(lines) +
                 "insert into T_SpecialLine(Sid,StartArea,ArrivedArea,UserId,AddTime,LineName,Introductions) "
                 "select i," +
                 area + "," + area + ",1000+abs(random())%20000," + time(lines) +
                 ",'专线'||(i%100),'每日发车，冷链运输，'||i from c") &&
        Exec(db, "drop table areas; commit");
    if (!ok) return nullptr;
    open[entries] = db;
    return db;
}

// The area filter of Jiangsu and its cities, as the area tree builds it (read once per file).
const std::string& JiangsuFilter(sqlite3* db)
{
    static std::map<sqlite3*, std::string> filters;
    auto& filter = filters[db];
    if (filter.empty())
        filter = " AND StartArea in(" +
                 Text(db, "select group_concat(ID) from T_Provinces where ID=10 or Fid=10") + ")";
    return filter;
}

struct TCase {
    std::string kind;
    bool filtered;
    TListSort sort;
    int page;
};

const char* TableOf(const std::string& kind)
{
    return kind == "2" ? "T_SourceInformation" : kind == "3" ? "T_CarInformation" : "T_SpecialLine";
}

// The window's statements for the case: the count, then the page it shows for that count.
void RunList(sqlite3* db, const TCase& c)
{
    const std::string filter = c.filtered ? JiangsuFilter(db) : std::string();
    const long long total = Number(db, MainListQueries::LocalCountSql(c.kind, filter));
    RunAll(db, MainListQueries::LocalPageSql(c.kind, filter, c.sort, (c.page - 1) * kPageSize, kPageSize,
                                             static_cast<int>(total))
                   .sql);
}

// The bare statements for the same answer.
std::vector<std::string> BareStatements(sqlite3* db, const TCase& c)
{
    const std::string where = c.filtered ? " where 1=1 " + JiangsuFilter(db) : std::string();
    const std::string key = c.kind == "4" ? "Sid" : "InforId";
    const std::string order = c.sort.key == TListSortKey::Start
                                  ? " order by StartArea asc,AddTime desc," + key + " desc"
                                  : " order by AddTime desc," + key + " desc";
    const int offset = (c.page - 1) * kPageSize;
    if (c.kind != "1") {
        const std::string table = TableOf(c.kind);
        return {"select count(*) from " + table + where, "select * from " + table + where + order +
                                                             " limit " + std::to_string(offset) + "," +
                                                             std::to_string(kPageSize)};
    }
    std::vector<std::string> statements;
    for (const char* table : {"T_SourceInformation", "T_CarInformation"})
        statements.push_back(std::string("select count(*) from ") + table + where);
    for (const char* table : {"T_SourceInformation", "T_CarInformation"})
        statements.push_back(std::string("select * from ") + table + where + order + " limit " +
                             std::to_string(offset + kPageSize));
    return statements;
}

// CPU time of this process: the statements run on a file in the page cache, so what they cost is
// CPU, and time spent waiting for a core the other processes hold is left out.
double Millis(const std::function<void()>& run)
{
    const auto now = [] {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    };
    const double start = now();
    run();
    return now() - start;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_ListPage(benchmark::State& state, int entries, TCase c)
{
    sqlite3* db = Cache(entries);
    if (!db) return state.SkipWithError("no cache file");
    const std::vector<std::string> bareStatements = BareStatements(db, c);
    const auto runBare = [&] {
        for (const std::string& sql : bareStatements) RunAll(db, sql);
    };
    for (auto _ : state) RunList(db, c);

    std::vector<double> list;
    std::vector<double> bare;
    for (int round = 0; round < kRatioRounds; ++round) {
        list.push_back(Millis([&] { RunList(db, c); }));
        bare.push_back(Millis(runBare));
    }
    // The best of each side: on a shared machine the other processes only ever add time.
    const double bestList = *std::min_element(list.begin(), list.end());
    const double bestBare = *std::min_element(bare.begin(), bare.end());
    state.counters["list_ms"] = bestList;
    state.counters["bare_ms"] = bestBare;
    state.counters["ratio"] = bestList / bestBare;
    state.counters["median_ratio"] = Median(list) / Median(bare);
}

// The combined list as the window ran it before: the union of both tables ordered as a whole.
void BM_CombinedBefore(benchmark::State& state, int entries)
{
    sqlite3* db = Cache(entries);
    if (!db) return state.SkipWithError("no cache file");
    const std::string unionOfBoth =
        "SELECT 1 as inType,si.InforId as InforId,si.StartArea as StartArea,si.ArrivedArea as ArrivedArea,"
        "si.InforNote as CarNote,si.Addtime as Addtime,si.Weight as CarWeight,si.FoodName as "
        "CarLength,si.Mileage "
        "as CarNumber,si.Number as CarTitle,si.UserId as UserId  FROM [T_SourceInformation] si UNION  SELECT "
        "2 as "
        "inType,ci.InforId as InforId,ci.StartArea as StartArea,ci.ArrivedArea as ArrivedArea,ci.CarNote as "
        "CarNote,ci.AddTime as AddTime,ci.CarWeight as CarWeight,ci.CarLength as CarLength,ci.CarNumber as "
        "CarNumber,ci.Title as CarTitle,ci.UserId as UserId from T_CarInformation ci";
    const std::string bound = "2024-05-03 10:00";
    for (auto _ : state) {
        RunAll(db,
               "SELECT count(*) as H FROM (" + unionOfBoth + ") as UnionT where AddTime < '" + bound + "'");
        RunAll(db, "select * from (" + unionOfBoth + ") as UnionT where AddTime<'" + bound +
                       "' order by AddTime desc LIMIT 0,27");
    }
}

std::string SizeName(int entries)
{
    return entries >= 1'000'000 ? std::to_string(entries / 1'000'000) + "M"
                                : std::to_string(entries / 1000) + "k";
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    std::error_code error;
    WorkDir() = fs::temp_directory_path() / ("bench_lists-" + std::to_string(::getpid()));
    fs::create_directories(WorkDir(), error);
    if (error) {
        std::fprintf(stderr, "bench_lists: cannot make %s\n", WorkDir().c_str());
        return 1;
    }
    for (const int entries : kSizes) {
        for (const std::string kind : {"1", "2", "3", "4"}) {
            for (const bool filtered : {false, true}) {
                for (const TListSortKey key : {TListSortKey::AddTime, TListSortKey::Start}) {
                    for (const int page : {1, 10}) {
                        if (page > 1 && (filtered || key != TListSortKey::AddTime)) continue;
                        const TCase c{kind, filtered, TListSort{key, key == TListSortKey::AddTime}, page};
                        const std::string name = "ListPage/" + SizeName(entries) + "/kind" + kind +
                                                 (filtered ? "/Jiangsu" : "/all") +
                                                 (key == TListSortKey::Start ? "/byStart" : "/newest") +
                                                 "/page" + std::to_string(page);
                        benchmark::RegisterBenchmark(name.c_str(), BM_ListPage, entries, c)
                            ->Unit(benchmark::kMillisecond);
                    }
                }
            }
        }
        benchmark::RegisterBenchmark(("CombinedBefore/" + SizeName(entries)).c_str(), BM_CombinedBefore,
                                     entries)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(WorkDir(), error);
    return 0;
}
