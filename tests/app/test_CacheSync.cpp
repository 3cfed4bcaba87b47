// The catch-up in the background and the start-up repair of a damaged cache file.
#include "CacheFixture.h"

#include "CacheSync.h"
#include "DataHelpers.h"
#include "IniProfile.h"
#include "VxMisc.h"
#include "VxParcel.h"
#include "WireProtocol.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// The fixture seeds AppConfig.ini with an old DateUpdate in SetUp. A complete run then shows as
// today's date in that key, and a stopped run leaves the seed in place.
class CacheSyncTest : public CacheFixture {
protected:
    void SetUp() override
    {
        CacheFixture::SetUp();
        SetTextLogDirectory(m_dir.path().toStdString());
        IniProfile(m_dir.filePath("AppConfig.ini")).WriteString("appconfig", "DateUpdate", "2000-01-01");
    }
    void TearDown() override
    {
        // Resets the log directory before the fixture's temporary directory goes away.
        SetTextLogDirectory({});
        CacheFixture::TearDown();
    }
    // Call answers each request locally. It blocks on the gate, counts the call, and then chooses
    // rows from the SQL text it was sent.
    TCacheLoadEnv Env()
    {
        TCacheLoadEnv env;
        env.CachePath = m_path;
        env.LogDirectory = m_dir.path().toStdString();
        // With two rows per batch, the three source rows take two requests. The first query has no
        // InforId> clause and gets ids 1 and 2. The follow-up asks for InforId>2 and gets id 3.
        env.BatchRows = 2;
        env.Call = [this](const std::string&, const TVxParcel& in, TVxParcel& out, std::string&,
                          std::string&) {
            {
                std::unique_lock lock(m_gateLock);
                // The wait holds m_gateLock and rechecks m_open, so a notify from Gate cannot be
                // lost. While the gate is closed, the worker is held inside its first request.
                m_gateOpen.wait(lock, [this] { return m_open; });
                ++m_calls;
            }
            // Three source rows, in two batches; nothing of the other kinds.
            const std::string sql = in.GetCodePageString(PluginContract::kItemStrSql);
            // Timestamps are set one minute before now, with a millisecond part appended.
            const std::string now = DateTimeText(QDateTime::currentDateTime().addSecs(-60)) + ".000";
            TRecordSet rows;
            // Any other query gets an empty set with the same two columns. That covers the other
            // kinds and any later batch.
            if (sql.find("T_SourceInformation") != std::string::npos &&
                sql.find("InforId>") == std::string::npos)
                rows = TextRows({"InforId", "Addtime"}, {{"1", now.c_str()}, {"2", now.c_str()}});
            else if (sql.find("T_SourceInformation") != std::string::npos &&
                     sql.find("InforId>2") != std::string::npos)
                rows = TextRows({"InforId", "Addtime"}, {{"3", now.c_str()}});
            else
                rows = TextRows({"InforId", "Addtime"}, {});
            // The rows go back serialized under the customer-list item, and returning true reports
            // the call as succeeded.
            out.PutBinary(PluginContract::kItemCustomerList, rows.SaveToBytes());
            return true;
        };
        return env;
    }
    // Sets the gate and wakes every waiter. Closing it before Start keeps the first request
    // blocked until a test opens it.
    void Gate(bool open)
    {
        std::lock_guard lock(m_gateLock);
        m_open = open;
        m_gateOpen.notify_all();
    }

    std::mutex m_gateLock;
    std::condition_variable m_gateOpen;
    // m_open starts true, so tests that never call Gate run without blocking. m_calls is only
    // changed under m_gateLock.
    bool m_open = true;
    int m_calls = 0;
};

}  // namespace

TEST_F(CacheSyncTest, RunsOnAWorkerAndReportsOnTheMainThread)
{
    TCacheSync sync;
    sync.SetEnvironment(Env(), m_dir.filePath("AppConfig.ini").toStdString());
    QStringList texts;
    std::vector<bool> ends;
    QObject::connect(&sync, &TCacheSync::progress, [&](const QString& text) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        texts << text;
    });
    QObject::connect(&sync, &TCacheSync::finished, [&](bool complete) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        ends.push_back(complete);
    });

    Gate(false);  // the worker waits inside its first request: the caller was never held
    sync.Start();
    // Running is already true while the worker is blocked at the gate, so Start returned without
    // waiting for the request.
    EXPECT_TRUE(sync.Running());
    sync.Start();  // queued once
    sync.Start();  // adds nothing
    Gate(true);
    // The wait processes events because progress and finished arrive on the main thread. Two ends
    // are expected: the first run and the one queued rerun.
    ASSERT_TRUE(WaitProcessingMessagesUntil([&] { return ends.size() == 2 && !sync.Running(); }, 30000));
    EXPECT_EQ(ends, (std::vector<bool>{true, true}));
    EXPECT_TRUE(sync.LastReport().Complete);
    // The count stays at three after both runs, each of which fetched ids 1 to 3.
    EXPECT_EQ(Scalar("select count(*) from T_SourceInformation"), "3");
    // Progress carries a running total per batch: 2 after the first batch, 3 after the second.
    EXPECT_TRUE(texts.contains(QStringLiteral("正在同步信息… 货源 2 条"))) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("正在同步信息… 货源 3 条"))) << texts.join('|').toStdString();
    EXPECT_EQ(TCacheSync::SummaryText(sync.LastReport()), QStringLiteral("信息已同步"));
    // A complete run writes today's date over the seeded DateUpdate.
    EXPECT_EQ(IniProfile(m_dir.filePath("AppConfig.ini")).ReadString("appconfig", "DateUpdate", ""),
              QDate::currentDate().toString("yyyy-MM-dd"));
}

TEST_F(CacheSyncTest, StopEndsARunningCatchUpIncompleteAndAStartAfterItRunsAgain)
{
    TCacheSync sync;
    sync.SetEnvironment(Env(), m_dir.filePath("AppConfig.ini").toStdString());
    std::vector<bool> ends;
    QStringList summaries;
    QObject::connect(&sync, &TCacheSync::finished, [&](bool complete) {
        ends.push_back(complete);
        summaries << TCacheSync::SummaryText(sync.LastReport());
    });
    Gate(false);
    sync.Start();
    std::atomic<bool> stopping{false};
    // The opener opens the gate only once stopping is set. The worker therefore resumes its first
    // request while Stop is already under way.
    std::thread opener([&] {
        // The worker goes on with its first request only once the stop is being asked for.
        while (!stopping) std::this_thread::yield();
        Gate(true);
    });
    stopping = true;
    sync.Stop();
    opener.join();
    // Right after Stop, DateUpdate still holds the seed, so the stopped run did not mark the day
    // as done.
    EXPECT_EQ(IniProfile(m_dir.filePath("AppConfig.ini")).ReadString("appconfig", "DateUpdate", ""),
              "2000-01-01");
    sync.Start();  // a reconnect right after: the stopped run's end is still on its way
    ASSERT_TRUE(WaitProcessingMessagesUntil([&] { return ends.size() == 2 && !sync.Running(); }, 30000));
    // The stopped run ends false with the incomplete summary naming the unfinished kinds. The
    // restarted run then ends true with the synced summary.
    EXPECT_EQ(ends, (std::vector<bool>{false, true}));
    EXPECT_EQ(summaries, (QStringList{QStringLiteral("信息同步未完成（货源、车源、专线），下次连接时继续"),
                                      QStringLiteral("信息已同步")}));
    EXPECT_EQ(IniProfile(m_dir.filePath("AppConfig.ini")).ReadString("appconfig", "DateUpdate", ""),
              QDate::currentDate().toString("yyyy-MM-dd"));
}

// For each kind of damage, the test writes bad bytes plus a leftover -wal file, then repairs. The
// damaged file must move aside under a timestamped name and a working copy must take its place.
// The -wal must go and the event must be logged. The returned notice must equal CacheFileNotice.
TEST_F(CacheSyncTest, ADamagedCacheFileIsSetAsideAndReplacedByTheDeliveredCopy)
{
    const QString path = QString::fromStdString(m_path);
    QFile sound(path);
    ASSERT_TRUE(sound.open(QIODevice::ReadOnly));
    const QByteArray whole = sound.readAll();
    sound.close();
    struct Case {
        const char* name;
        QByteArray content;
    };
    const Case cases[] = {
        {"empty", QByteArray()},
        {"truncated", whole.left(whole.size() / 3)},
        {"garbage", QByteArray(40000, '\x5a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture's connection is closed first, so the file and every CustDateFile.db* sibling
        // can be deleted and rewritten.
        CloseCacheDb();
        for (const QString& name : QDir(m_dir.path()).entryList({"CustDateFile.db*"}))
            QFile::remove(m_dir.filePath(name));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        file.close();
        QFile wal(path + "-wal");  // a log of the damaged file must not be replayed into the copy
        ASSERT_TRUE(wal.open(QIODevice::WriteOnly));
        wal.write("stale");
        wal.close();
        // Precondition: the check must see the file as damaged, otherwise the repair has nothing
        // to do.
        ASSERT_EQ(CheckCacheFile(m_path), TCacheFileState::Damaged);

        TCacheSync sync;
        const QString notice = sync.RepairCacheFile(m_path);
        EXPECT_TRUE(
            notice.startsWith(QStringLiteral("本地信息文件已损坏，已另存为 CustDateFile.db.damaged-")))
            << notice.toStdString();
        EXPECT_EQ(sync.CacheFileNotice(), notice);
        EXPECT_EQ(CheckCacheFile(m_path), TCacheFileState::Sound);
        EXPECT_FALSE(QFile::exists(path + "-wal"));
        const QStringList aside = QDir(m_dir.path()).entryList({"CustDateFile.db.damaged-*"});
        // The glob could match other names too, so the regex keeps only the suffix of 8 digits, a
        // dash and 6 digits; exactly one such file must exist.
        ASSERT_EQ(aside.filter(QRegularExpression("^CustDateFile\\.db\\.damaged-\\d{8}-\\d{6}$")).size(), 1)
            << aside.join(',').toStdString();
        // The kept file holds exactly the bytes written, so setting it aside moved the damaged
        // content unchanged.
        QFile kept(m_dir.filePath(aside.filter(QRegularExpression("\\d$")).front()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), c.content);
        // The log is the day-named text file in the directory set by SetUp.
        QFile log(m_dir.filePath(QDate::currentDate().toString("yyyy-MM-dd") + ".txt"));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(log.readAll().contains("CustDateFile.db damaged"));
        // The program's connection works on the copy.
        ASSERT_EQ(OpenCacheDb(m_path, "1"), "1");
        // The copy holds region rows, so it is a filled database and not an empty new one.
        EXPECT_NE(Scalar("select count(*) from T_Provinces"), "0");
    }
}

// A sound file gets an empty notice and no aside file. A path inside a directory that does not
// exist is reported Missing and is also left alone.
TEST_F(CacheSyncTest, ASoundOrMissingCacheFileIsLeftAlone)
{
    TCacheSync sync;
    EXPECT_TRUE(sync.RepairCacheFile(m_path).isEmpty());
    EXPECT_TRUE(QDir(m_dir.path()).entryList({"CustDateFile.db.damaged-*"}).isEmpty());
    const std::string missing = m_dir.filePath("none/CustDateFile.db").toStdString();
    EXPECT_EQ(CheckCacheFile(missing), TCacheFileState::Missing);
    EXPECT_TRUE(sync.RepairCacheFile(missing).isEmpty());
    // The copy that replaces a damaged file travels inside the program.
    EXPECT_TRUE(DeliveredCacheSource().startsWith(QStringLiteral(":/")));
}
