#include "CacheFixture.h"

#include "CacheLoader.h"
#include "DataHelpers.h"
#include "IniProfile.h"
#include "WireProtocol.h"
#include "VxParcel.h"

#include <QDir>

#include <atomic>
#include <map>
#include <thread>

namespace {

const QDateTime kNow(QDate(2024, 5, 10), QTime(12, 0, 0));

// A scripted "GetDetail": records every statement and answers with the record set for the
// table named in it (or fails, or answers without a record set).
struct FakeServer {
    std::vector<std::string> statements;
    std::map<std::string, TRecordSet> replies;  // by table name
    bool fail = false;
    bool withoutRecordSet = false;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};

    TPluginCall Call()
    {
        return [this](const std::string& function, const TVxParcel& in, TVxParcel& out, std::string& code,
                      std::string& text) {
            if (running.fetch_add(1) != 0) overlapped = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            EXPECT_EQ(function, "GetDetail");
            const std::string sql = in.GetCodePageString(PluginContract::kItemStrSql);
            statements.push_back(sql);
            running.fetch_sub(1);
            if (fail) {
                code = "0205307";
                text = "Communication error on commit task.";
                return false;
            }
            if (withoutRecordSet) return true;
            for (auto& [table, records] : replies)
                if (sql.find("from " + table + " ") != std::string::npos)
                    out.PutBinary(PluginContract::kItemCustomerList, records.SaveToBytes());
            if (!out.ItemExists(PluginContract::kItemCustomerList))
                out.PutBinary(PluginContract::kItemCustomerList, TRecordSet().SaveToBytes());
            return true;
        };
    }
};

class CacheLoaderTest : public CacheFixture {
protected:
    TCacheLoadEnv Env()
    {
        TCacheLoadEnv env;
        env.Call = server.Call();
        env.LogDirectory = m_dir.path().toStdString();
        env.Now = [] { return kNow; };
        env.RowPause = std::chrono::milliseconds(0);
        return env;
    }
    void Cache(const std::string& table, const std::string& key, int id, const std::string& addTime)
    {
        ASSERT_EQ(ExecCacheSql("insert into " + table + "(" + key + ",AddTime) values(" + std::to_string(id) +
                               ",'" + addTime + "')"),
                  "1");
    }
    std::string LowerBoundOf(const std::string& sql) { return sql.substr(sql.find("' and") + 1); }

    FakeServer server;
};

}  // namespace

TEST_F(CacheLoaderTest, ServerStatementsAndTheirBounds)
{
    EXPECT_EQ(Load2daySource(Env()), "1");  // empty table: the window's lower end
    EXPECT_EQ(
        server.statements.back(),
        "select top 30 [InforId],[StartArea],[ArrivedArea],[FoodName],[InforNote],[UserId],[Addtime],"
        "[Inquires],[IsPass],[Grade],[Note1],[Note2],[IsComplete],[InsertTime] from T_SourceInformation "
        "where Addtime<'2024-05-10 12:00:00' and Addtime>'2024-05-08 12:00:00' order by Addtime");

    Cache("T_SourceInformation", "InforId", 1, "2024-05-07 12:00:00");  // three days old: not used
    Load2daySource(Env());
    EXPECT_EQ(LowerBoundOf(server.statements.back()), " and Addtime>'2024-05-08 12:00:00' order by Addtime");

    Cache("T_SourceInformation", "InforId", 2, "2024-05-10 11:00:00");  // an hour old: only newer rows
    Load2daySource(Env());
    EXPECT_EQ(LowerBoundOf(server.statements.back()), " and Addtime >'2024-05-10 11:00:00' order by Addtime");

    Cache("T_CarInformation", "InforId", 1, "2024-05-09 12:00:00");
    Cache("T_CarInformation", "InforId", 2, "2024-05-10 11:00:00");
    Load2dayCar(Env());
    EXPECT_EQ(
        server.statements.back(),
        "select top 30 [InforId],[StartArea],[ArrivedArea],[CarItemId],[CarNote],[UserId],[CarState],[Grade],"
        "[IsComplete],[Inquires],[IsChange],[Title],[AddTime],[Unit],[IsPass],[CarWeight],[CarLength],"
        "[CarNumber],[InsertTime],[Mileage] from T_CarInformation where Addtime<'2024-05-10 12:00:00' and "
        "Addtime>'2024-05-10 11:00:00' order by Addtime");

    // Special lines: the OLDEST cached line is the reference.
    Cache("T_SpecialLine", "Sid", 1, "2024-05-09 12:00:00");
    Cache("T_SpecialLine", "Sid", 2, "2024-05-10 11:00:00");
    Load2daySpecialLine(Env());
    EXPECT_EQ(LowerBoundOf(server.statements.back()), " and Addtime>'2024-05-09 12:00:00' order by Addtime");
    ASSERT_EQ(ExecCacheSql("delete from T_SpecialLine"), "1");
    Load2daySpecialLine(Env());
    EXPECT_EQ(LowerBoundOf(server.statements.back()), " and Addtime>'2024-05-08 12:00:00'  order by Addtime");
}

TEST_F(CacheLoaderTest, StoresNewRowsAndDropsRowsOlderThanTwoDays)
{
    Cache("T_SourceInformation", "InforId", 1, "2024-05-08 11:59:59");  // just outside the window
    Cache("T_SourceInformation", "InforId", 2, "2024-05-08 12:00:01");
    server.replies["T_SourceInformation"] =
        TextRows({"InforId", "StartArea", "ArrivedArea", "FoodName", "UserId", "Addtime", "InsertTime"},
                 {{"10", "3", "9", "老王's 钢材", "8", "2024-05-10 11:30:00.000", "2024-05-10 11:30:00.000"},
                  {"2", "3", "9", "重复", "8", "2024-05-09 10:00:00.000", "2024-05-09 10:00:00.000"},
                  {"11", "3", "9", "水泥", "8", "2024-5-10 9:05:07", "2024-5-10 9:05:07"}});
    EXPECT_EQ(Load2daySource(Env()), "1");
    EXPECT_EQ(
        Scalar(
            "select group_concat(InforId) from (select InforId from T_SourceInformation order by InforId)"),
        "2,10,11");
    EXPECT_EQ(Scalar("select FoodName from T_SourceInformation where InforId=10"), "老王's 钢材");
    EXPECT_EQ(Scalar("select Addtime from T_SourceInformation where InforId=11"), "2024-05-10 09:05:07");

    server.replies["T_SpecialLine"] = TextRows(
        {"Sid", "StartArea", "ArrivedArea", "UserId", "AddTime"},
        {{"bad id", "3", "9", "8", "2024-05-10 11:00:00"}, {"31", "3", "9", "8", "2024-05-10 11:00:00"}});
    EXPECT_EQ(Load2daySpecialLine(Env()), "1");
    EXPECT_EQ(Scalar("select group_concat(Sid) from T_SpecialLine"), "31");
}

TEST_F(CacheLoaderTest, FullBatchesAreFollowedInTimeOrderUntilTheWindowIsMirrored)
{
    // 65 rows, 30 of them sharing one second: batches of 30 walk forward by time, and a batch that
    // lies wholly on one second moves past it.
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 65; ++i) {
        const std::string time =
            i < 34   ? "2024-05-10 10:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00.000"
            : i < 64 ? std::string("2024-05-10 11:00:00.000")
                     : std::string("2024-05-10 11:30:00.000");
        rows.push_back({std::to_string(100 + i), "3", "9", "8", time, time});
    }
    std::vector<std::string> bounds;
    TCacheLoadEnv env = Env();
    env.Call = [&](const std::string&, const TVxParcel& in, TVxParcel& out, std::string&, std::string&) {
        const std::string sql = in.GetCodePageString(PluginContract::kItemStrSql);
        bounds.push_back(LowerBoundOf(sql));
        const bool strict = sql.find("Addtime>'2024-05-10 1") != std::string::npos;
        const bool inclusive = sql.find("Addtime>='") != std::string::npos;
        const std::string after =
            inclusive || strict ? sql.substr(sql.rfind(">") + (inclusive ? 3 : 2), 23) : "";
        std::vector<std::vector<const char*>> batch;
        for (const auto& row : rows) {
            if (strict && !(row[4] > after)) continue;
            if (inclusive && !(row[4] >= after)) continue;
            if (batch.size() < 30)
                batch.push_back({row[0].c_str(), row[1].c_str(), row[2].c_str(), row[3].c_str(),
                                 row[4].c_str(), row[5].c_str()});
        }
        out.PutBinary(
            PluginContract::kItemCustomerList,
            TextRows({"InforId", "StartArea", "ArrivedArea", "UserId", "Addtime", "InsertTime"}, batch)
                .SaveToBytes());
        return true;
    };
    EXPECT_EQ(Load2daySource(env), "1");
    EXPECT_EQ(Scalar("select count(*) from T_SourceInformation"), "65");
    ASSERT_EQ(bounds.size(), 4u);
    EXPECT_EQ(bounds[1], " and Addtime>='2024-05-10 10:29:00.000' order by Addtime");
    EXPECT_EQ(bounds[2], " and Addtime>='2024-05-10 11:00:00.000' order by Addtime");
    EXPECT_EQ(bounds[3], " and Addtime>'2024-05-10 11:00:00.000' order by Addtime");
}

TEST_F(CacheLoaderTest, FailedCallIsLoggedAndOldRowsStillGo)
{
    Cache("T_CarInformation", "InforId", 1, "2024-05-01 00:00:00");
    server.fail = true;
    EXPECT_EQ(Load2dayCar(Env()), "1");
    EXPECT_EQ(Scalar("select count(*) from T_CarInformation"), "0");
    QFile log(m_dir.filePath("2024-05-10.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().toStdString(),
              "2024-05-10 12:00:00:Load2dayCar调用GetDetail失败！Error=0205307-Communication error on commit "
              "task.\n");
}

TEST_F(CacheLoaderTest, ReplyWithoutRecordSetChangesNothing)
{
    Cache("T_SourceInformation", "InforId", 1, "2024-05-01 00:00:00");
    server.withoutRecordSet = true;
    EXPECT_EQ(Load2daySource(Env()), "");
    EXPECT_EQ(Scalar("select count(*) from T_SourceInformation"), "1");
}

TEST_F(CacheLoaderTest, ThreeLoadersRunOneAtATime)
{
    const TCacheLoadResults results = RunCacheLoaders(Env());
    EXPECT_EQ(results.Source, "1");
    EXPECT_EQ(results.Car, "1");
    EXPECT_EQ(results.SpecialLine, "1");
    EXPECT_EQ(server.statements.size(), 3u);
    EXPECT_FALSE(server.overlapped);
}

TEST(CacheRefresh, DueOnlyForAStoredDateBeforeToday)
{
    const QDate today(2024, 5, 10);
    const std::pair<std::string, bool> cases[] = {
        {"DateUpdate", false}, {"2024-05-10", false}, {"2024-5-10", false}, {"2024-05-11", false},
        {"2024-05-09", true},  {"2024-5-9", true},    {"2023/12/31", true}, {"garbage", true},
    };
    for (const auto& [stored, due] : cases) EXPECT_EQ(CacheRefreshDue(stored, today), due) << stored;
    EXPECT_EQ(CacheRefreshDateText(QDate(2024, 5, 3)), "2024-05-03");
}

TEST_F(CacheLoaderTest, DailyRefreshRunsOncePerDay)
{
    const std::string config = m_dir.filePath("AppConfig.ini").toStdString();
    // No date stored: no refresh, nothing written, but the file exists.
    EXPECT_FALSE(DailyCacheRefresh(config, Env()));
    EXPECT_TRUE(QFile::exists(QString::fromStdString(config)));
    EXPECT_TRUE(server.statements.empty());

    IniProfile(QString::fromStdString(config)).WriteString("appconfig", "DateUpdate", "2024-05-09");
    EXPECT_TRUE(DailyCacheRefresh(config, Env()));
    EXPECT_EQ(server.statements.size(), 3u);
    EXPECT_EQ(IniProfile(QString::fromStdString(config)).ReadString("AppConfig", "dateupdate", ""),
              "2024-05-10");

    EXPECT_FALSE(DailyCacheRefresh(config, Env()));  // the second login of the day
    EXPECT_EQ(server.statements.size(), 3u);
}
