// Paged queries of kestrix-node on a large LDB, over loopback: what opening the main window's
// one-week server list costs (open, which counts the rows, plus its first page of 27) against
// the first page alone (a GetDetail of the same 27 rows), on boards of 200,000 and 1,000,000
// cargo entries at 20,000 a day, and the node's resident memory after the opens. The whole
// board (every row one query) is opened as well: the node's memory does not follow the size of
// the result. BM_LastPage jumps to the last page of an open query.
//
// Each size builds its own database in a temporary folder first (a minute or so for the
// larger), starts a node on it, and stops that node and removes the folder when done.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "Ldb.h"
#include "NodeProcess.h"
#include "NodeTestClient.h"
#include "UserRegistry.h"
#include "VxZlibExGz.h"

namespace {

constexpr int kEntriesPerDay = 20'000;
constexpr const char* kUser = "bench";
constexpr const char* kPassword = "bench-pw";
// The newest entry; the lists look at the week before it, as the main window does on that day.
constexpr const char* kNewest = "2030-06-30 23:59:00.000";
constexpr const char* kBound = "2030-07-01 00:00";
constexpr const char* kWeekAgo = "2030-06-24 00:00:00";

// The statements as the main window sends them: the one-week server list, the same without its
// week (every row), and a first page of the week's alone.
std::string WeekList()
{
    return std::string("select * from T_SourceInformation where 1=1  And 1=1  and AddTime>'") + kWeekAgo +
           "' and AddTime < '" + kBound + "' ORDER BY AddTime desc";
}
std::string WholeBoard()
{
    return std::string("select * from T_SourceInformation where 1=1  And AddTime < '") + kBound +
           "' order by AddTime desc";
}
std::string WeekFirstPage()
{
    return std::string("select top 27 * from T_SourceInformation where 1=1  And 1=1  and AddTime>'") +
           kWeekAgo + "' and AddTime < '" + kBound + "' ORDER BY AddTime desc";
}

class TBoard {
public:
    explicit TBoard(int rows)
    {
        char tmpl[] = "/tmp/kx-bench-paged-XXXXXX";
        if (!::mkdtemp(tmpl)) {
            m_error = "cannot create a folder";
            return;
        }
        m_dir = tmpl;
        const std::string path = m_dir + "/LDB.db";
        if (!Fill(path, rows)) return;
        TNodeOptions options;
        options.create = false;
        options.shareDatabase = false;  // as the node runs by default
        options.extraArgs = {"--database", path, "--workers", "2"};
        m_node = std::make_unique<TNodeProcess>(options);
        if (!m_node->Started()) {
            m_error = m_node->Error();
            return;
        }
        m_client = std::make_unique<TNodeTestClient>(*m_node);
        m_session = m_client->LogIn(kUser, kPassword);
        if (!m_session) m_error = "cannot log in";
    }
    ~TBoard()
    {
        m_session.reset();
        m_client.reset();
        m_node.reset();  // stops the node and removes its own folder
        if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
    }

    const std::string& Error() const { return m_error; }

    // Open + first page; false on any failure.
    bool OpenAndFirstPage(const std::string& sql, int& records)
    {
        std::int32_t id = 0, session = 0;
        return Open(sql, id, session, records) && Fetch(id, session, 0) == 27;
    }
    bool Open(const std::string& sql, std::int32_t& id, std::int32_t& session, int& records)
    {
        TVxParcel open, opened;
        TNodeTestClient::TaskRequest(open, m_session.get(), 70);
        open.PutSecureString("DatabaseId", "LDB");
        open.PutCodePageString("SQLCommand", sql);
        if (!m_client->Task(open, opened) || !opened.GetBoolean("ProcessResult")) {
            m_error = opened.GetSecureString("ErrorText");
            return false;
        }
        records = opened.GetInteger("AllRecords");
        id = opened.GetInteger("QueryId");
        session = opened.GetInteger("QuerySessionId");
        return true;
    }
    // The rows of one page of 27, or -1.
    int Fetch(std::int32_t id, std::int32_t session, int pageNumber)
    {
        TVxParcel fetch, page;
        TNodeTestClient::TaskRequest(fetch, m_session.get(), 71);
        fetch.PutInteger("QueryId", id);
        fetch.PutInteger("QuerySessionId", session);
        fetch.PutInteger("PageSize", 27);
        fetch.PutInteger("PageNumber", pageNumber);
        TRecordSet rows;
        if (!m_client->Task(fetch, page) || !page.GetBoolean("ProcessResult") ||
            !rows.LoadFromBytes(GUnzipBytes(page.GetBinary("PageData"))))
            return -1;
        return rows.RowCount();
    }
    bool FirstPageAlone()
    {
        TRecordSet rows;
        return m_client->Select(m_session.get(), WeekFirstPage(), rows, &m_error) && rows.RowCount() == 27;
    }
    // The node's resident memory in MiB.
    double NodeRssMiB() const
    {
        std::ifstream status("/proc/" + std::to_string(m_node->Pid()) + "/status");
        std::string key;
        while (status >> key) {
            if (key == "VmRSS:") {
                double kib = 0;
                status >> kib;
                return kib / 1024.0;
            }
        }
        return 0;
    }

private:
    bool Fill(const std::string& path, int rows)
    {
        TUserRegistry users;
        if (!users.Open(path, m_error) || !users.Ensure({kUser, kUser, 1, "", ""}, kPassword)) {
            m_error = "cannot register the user: " + m_error;
            return false;
        }
        TLdb db;
        if (!db.Open(path)) {
            m_error = db.LastError();
            return false;
        }
        // 20,000 entries a day back from the newest, spread over the areas the board uses.
        const std::string sql =
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(rows - 1) +
            ") INSERT INTO T_SourceInformation (StartArea, ArrivedArea, FoodName, Weight, InforNote, UserId, "
            "AddTime, InsertTime, Phone, Mobile) SELECT 110100 + (i % 97) * 100, 310100 + (i % 89) * 100, "
            "'钢材' || (i % 13), (i % 40) || '吨', '急走，价格面议，联系时说明来自信息板 ' || i, 2, "
            "strftime('%Y-%m-%d %H:%M:%f', '" +
            std::string(kNewest) + "', '-' || (i * 86400.0 / " + std::to_string(kEntriesPerDay) +
            ") || ' seconds'), strftime('%Y-%m-%d %H:%M:%f', '" + kNewest + "', '-' || (i * 86400.0 / " +
            std::to_string(kEntriesPerDay) + ") || ' seconds'), '0571-8888', '13800000000' FROM n";
        if (!db.Exec("INSERT INTO T_User (UserId, LoginName) VALUES (2, 'bench')") || !db.Begin() ||
            !db.Exec(sql) || !db.Commit() || !db.Exec("PRAGMA wal_checkpoint(TRUNCATE)")) {
            m_error = db.LastError();
            return false;
        }
        return true;
    }

    std::string m_dir;
    std::string m_error;
    std::unique_ptr<TNodeProcess> m_node;
    std::unique_ptr<TNodeTestClient> m_client;
    std::unique_ptr<TTestSession> m_session;
};

// One board per size, built on first use and removed by StopBoards before the program ends.
std::map<int, std::unique_ptr<TBoard>> g_boards;

TBoard& Board(int rows)
{
    std::unique_ptr<TBoard>& board = g_boards[rows];
    if (!board) board = std::make_unique<TBoard>(rows);
    return *board;
}

void StopBoards()
{
    g_boards.clear();
}

// range(0): rows on the board; range(1): 0 the one-week list, 1 the whole board.
void BM_OpenPlusFirstPage(benchmark::State& state)
{
    TBoard& board = Board(static_cast<int>(state.range(0)));
    if (!board.Error().empty()) return state.SkipWithError(board.Error().c_str());
    const std::string sql = state.range(1) == 0 ? WeekList() : WholeBoard();
    int records = 0;
    for (auto _ : state) {
        if (!board.OpenAndFirstPage(sql, records)) return state.SkipWithError(board.Error().c_str());
    }
    state.counters["records"] = records;
    state.counters["node_rss_MiB"] = board.NodeRssMiB();
}
BENCHMARK(BM_OpenPlusFirstPage)
    ->ArgNames({"rows", "whole"})
    ->Args({200'000, 0})
    ->Args({200'000, 1})
    ->Args({1'000'000, 0})
    ->Args({1'000'000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

// A jump to the last page of an open query: the page is read past every row before it.
void BM_LastPage(benchmark::State& state)
{
    TBoard& board = Board(static_cast<int>(state.range(0)));
    if (!board.Error().empty()) return state.SkipWithError(board.Error().c_str());
    const std::string sql = state.range(1) == 0 ? WeekList() : WholeBoard();
    std::int32_t id = 0, session = 0;
    int records = 0;
    if (!board.Open(sql, id, session, records)) return state.SkipWithError(board.Error().c_str());
    for (auto _ : state) {
        if (board.Fetch(id, session, (records - 1) / 27) <= 0) return state.SkipWithError("no last page");
    }
}
BENCHMARK(BM_LastPage)
    ->ArgNames({"rows", "whole"})
    ->Args({200'000, 0})
    ->Args({200'000, 1})
    ->Args({1'000'000, 0})
    ->Args({1'000'000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

void BM_FirstPageAlone(benchmark::State& state)
{
    TBoard& board = Board(static_cast<int>(state.range(0)));
    if (!board.Error().empty()) return state.SkipWithError(board.Error().c_str());
    for (auto _ : state) {
        if (!board.FirstPageAlone()) return state.SkipWithError(board.Error().c_str());
    }
    state.counters["node_rss_MiB"] = board.NodeRssMiB();
}
BENCHMARK(BM_FirstPageAlone)
    ->ArgName("rows")
    ->Arg(200'000)
    ->Arg(1'000'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    StopBoards();
    return 0;
}
