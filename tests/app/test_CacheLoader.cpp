#include "test_cache_fixture.h"

#include "CacheLoader.h"
#include "DataHelpers.h"
#include "IniProfile.h"
#include "PluginContract.h"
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
        "where Addtime<'2024-05-10 12:00:00' and Addtime>'2024-05-08 12:00:00'");

    Cache("T_SourceInformation", "InforId", 1, "2024-05-07 12:00:00");  // three days old: not used
    Load2daySource(Env());
    EXPECT_EQ(LowerBoundOf(server.statements.back()), " and Addtime>'2024-05-08 12:00:00'");

    Cache("T_SourceInformation", "InforId", 2, "2024-05-10 11:00:00");  // an hour old: only newer rows
    Load2daySource(Env());
    EXPECT_EQ(LowerBoundOf(server.statements.back()), " and Addtime >'2024-05-10 11:00:00'");

    Cache("T_CarInformation", "InforId", 1, "2024-05-09 12:00:00");
    Cache("T_CarInformation", "InforId", 2, "2024-05-10 11:00:00");
    Load2dayCar(Env());
    EXPECT_EQ(
        server.statements.back(),
        "select top 30 [InforId],[StartArea],[ArrivedArea],[CarItemId],[CarNote],[UserId],[CarState],[Grade],"
        "[IsComplete],[Inquires],[IsChange],[Title],[AddTime],[Unit],[IsPass],[CarWeight],[CarLength],"
        "[CarNumber],[InsertTime],[Mileage] from T_CarInformation where Addtime<'2024-05-10 12:00:00' and "
        "Addtime>'2024-05-10 11:00:00'");

    // Special lines: the OLDEST cached line is the reference.
    Cache("T_SpecialLine", "Sid", 1, "2024-05-09 12:00:00");
    Cache("T_SpecialLine", "Sid", 2, "2024-05-10 11:00:00");
    Load2daySpecialLine(Env());
    EXPECT_EQ(LowerBoundOf(server.statements.back()), " and Addtime>'2024-05-09 12:00:00'");
    ASSERT_EQ(ExecCacheSql("delete from T_SpecialLine"), "1");
    Load2daySpecialLine(Env());
    EXPECT_EQ(LowerBoundOf(server.statements.back()), " and Addtime>'2024-05-08 12:00:00' ");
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
