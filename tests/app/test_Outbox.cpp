/*
 * These tests cover a file-backed outbox. Items are enqueued into a file in a directory and sent
 * by Flush through a sender callback, which answers with an outcome per item. The fixture points
 * the text log at a temporary directory, installs a no-op failure reporter, and clears the fault
 * hook in TearDown so disk faults from one test never reach the next. The Scripted sender records
 * each summary and checks that the file says "sending" during every send. The tests cover
 * restarts, file mode, each outcome, re-entrant flushes, reports, full disks, crashes and damaged
 * files.
 */
#include "DataHelpers.h"
#include "FullDisk.h"
#include "Outbox.h"
#include "SafeFile.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <cerrno>

namespace {

using R = TOutbox::TSendResult;
using State = TOutboxItem::State;

// Items default to user "7". The statement embeds the summary, so each item differs and a reloaded
// statement can be compared with a freshly built one.
TOutboxItem Item(const QString& summary, const std::string& userId = "7")
{
    TOutboxItem item;
    item.userId = userId;
    item.kind = TOutboxKind::Source;
    item.summary = summary;
    item.call = TOutboxItem::Call::Add;
    item.statement = "INSERT INTO [T_SourceInformation]([FoodName]) VALUES('" + summary.toStdString() + "')";
    return item;
}

class OutboxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A reporter that does nothing replaces the failure reporter while the test runs; TearDown
        // sets it back to empty.
        TSafeFile::SetFailureReporter([](const QString&, const QString&) {});
        // The log directory is saved so TearDown can restore it. Logging into the temporary
        // directory lets Log() read what the outbox wrote.
        m_savedLogDir = TextLogDirectory();
        SetTextLogDirectory(m_dir.path().toStdString());
    }
    void TearDown() override
    {
        TSafeFile::SetFailureReporter({});
        TSafeFile::SetFaultHook({});
        SetTextLogDirectory(m_savedLogDir);
    }
    QByteArray Log() const
    {
        // The log is today's file, named yyyy-MM-dd.txt. Log() is empty when that file does not
        // exist.
        QFile file(m_dir.filePath(QDate::currentDate().toString("yyyy-MM-dd") + ".txt"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString FilePath() const { return m_dir.filePath(QLatin1String(TOutbox::kFileName)); }
    QByteArray FileText() const
    {
        QFile file(FilePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static QStringList Summaries(const std::vector<TOutboxItem>& items)
    {
        QStringList out;
        for (const TOutboxItem& item : items) out << item.summary;
        return out;
    }
    // A sender that records what it was given and answers from a script (then Sent).
    TOutbox::Sender Scripted(std::vector<R> answers = {})
    {
        // answers is captured by value and the lambda is mutable, so each call consumes the front
        // answer. Once the list is empty, every call answers Sent: {Refused, Sent, NotSent} gives
        // Refused, Sent, NotSent, then Sent from then on.
        return [this, answers](const TOutboxItem& item) mutable {
            m_sent << item.summary;
            // While the send runs, the file already says so.
            m_markedWhileSending = m_markedWhileSending && FileText().contains("\"sending\"");
            const R answer = answers.empty() ? R::Sent : answers.front();
            if (!answers.empty()) answers.erase(answers.begin());
            // Every non-Sent outcome carries the reason "why", which tests read back from
            // item.reason.
            return TOutbox::TSendOutcome{answer, answer == R::Sent ? QString() : QStringLiteral("why")};
        };
    }

    QTemporaryDir m_dir;
    QStringList m_sent;
    bool m_markedWhileSending = true;
    // This holds the file's contents as copied in the middle of a send.
    QByteArray m_crashCopy;
    std::string m_savedLogDir;
};

TEST_F(OutboxTest, KeptItemsSurviveARestartOwnerOnlyAndAreSentOnceInOrder)
{
    {
        // The inner scope destroys this box before another is opened on the same directory, as a
        // restart would.
        TOutbox box(m_dir.path());
        ASSERT_TRUE(box.Enqueue(Item("钢材")));
        ASSERT_TRUE(box.Enqueue(Item("水泥")));
        ASSERT_TRUE(box.Enqueue(Item("other user", "8")));
    }
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(FilePath()).constData(), &st), 0);
    // The permission bits, masked with 07777, must be exactly owner read/write.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    TOutbox box(m_dir.path());
    // Items("7") lists only user 7's items; "other user" belongs to "8".
    const std::vector<TOutboxItem> items = box.Items("7");
    EXPECT_EQ(Summaries(items), QStringList({"钢材", "水泥"}));
    EXPECT_EQ(items[0].state, State::Pending);
    EXPECT_EQ(items[0].statement, Item("钢材").statement);
    EXPECT_TRUE(items[0].queued.isValid());
    EXPECT_NE(items[0].id, items[1].id);

    EXPECT_EQ(box.Flush("7", Scripted()), 2);
    EXPECT_EQ(m_sent, QStringList({"钢材", "水泥"}));
    EXPECT_TRUE(m_markedWhileSending);
    EXPECT_TRUE(box.Items("7").empty());
    // A fresh TOutbox reads the disk, so this shows the removals were written. Items() with no
    // user lists every item.
    EXPECT_EQ(Summaries(TOutbox(m_dir.path()).Items()), QStringList({"other user"}));  // not his session
    // Flush returns the number sent; sent items are gone, so nothing goes twice.
    EXPECT_EQ(box.Flush("7", Scripted()), 0);
    EXPECT_EQ(m_sent.size(), 2);
}

TEST_F(OutboxTest, EachOutcomeLeavesTheItemWhereItBelongs)
{
    TOutbox box(m_dir.path());
    for (const char* name : {"refused", "after", "offline", "doubt", "last"})
        ASSERT_TRUE(box.Enqueue(Item(name)));

    // Refused: marked, and the flush goes on; not sent: back to pending, and the flush stops.
    EXPECT_EQ(box.Flush("7", Scripted({R::Refused, R::Sent, R::NotSent})), 1);
    EXPECT_EQ(m_sent, QStringList({"refused", "after", "offline"}));
    std::vector<TOutboxItem> items = box.Items();
    ASSERT_EQ(Summaries(items), QStringList({"refused", "offline", "doubt", "last"}));
    EXPECT_EQ(items[0].state, State::Refused);
    EXPECT_EQ(items[0].reason, "why");
    EXPECT_EQ(items[1].state, State::Pending);

    // The connection broke during the exchange: in doubt, and the flush stops.
    m_sent.clear();
    // "offline" is now Sent and removed; "doubt" becomes InDoubt and stops the flush before
    // "last".
    EXPECT_EQ(box.Flush("7", Scripted({R::Sent, R::InDoubt})), 1);
    EXPECT_EQ(m_sent, QStringList({"offline", "doubt"}));
    items = box.Items();
    ASSERT_EQ(Summaries(items), QStringList({"refused", "doubt", "last"}));
    EXPECT_EQ(items[1].state, State::InDoubt);

    // Neither a refused nor a doubtful item goes again by itself...
    m_sent.clear();
    EXPECT_EQ(box.Flush("7", Scripted()), 1);
    EXPECT_EQ(m_sent, QStringList({"last"}));
    // ...until the user says so; cancelling takes one away for good.
    ASSERT_TRUE(box.Retry(items[1].id));
    ASSERT_TRUE(box.Cancel(items[0].id));
    EXPECT_FALSE(box.Cancel(items[0].id));
    m_sent.clear();
    EXPECT_EQ(box.Flush("7", Scripted()), 1);
    EXPECT_EQ(m_sent, QStringList({"doubt"}));
    EXPECT_TRUE(box.Items().empty());
}

TEST_F(OutboxTest, AFlushStartedDuringASendSendsNothing)
{
    TOutbox box(m_dir.path());
    ASSERT_TRUE(box.Enqueue(Item("one")));
    ASSERT_TRUE(box.Enqueue(Item("two")));
    int inner = -1;
    const int sent = box.Flush("7", [&](const TOutboxItem& item) {
        m_sent << item.summary;
        // The inner flush returns 0, and the outer one still sends both items.
        if (inner < 0) inner = box.Flush("7", Scripted());  // as a reconnect during the send would
        return TOutbox::TSendOutcome{R::Sent, {}};
    });
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(sent, 2);
    EXPECT_EQ(m_sent, QStringList({"one", "two"}));
    EXPECT_TRUE(box.Items().empty());
}

TEST_F(OutboxTest, TheFlushReportSaysWhatWentAndWhatWaits)
{
    TOutbox box(m_dir.path());
    // An empty outbox gives an empty report.
    EXPECT_EQ(box.FlushReport("7", Scripted()), QString());
    for (const char* name : {"a", "b", "c", "d", "e"}) ASSERT_TRUE(box.Enqueue(Item(name)));
    // Trace: a is Sent, b Refused, c Sent, d InDoubt stops the flush, e still waits. The next
    // report sends e and still counts the doubtful and refused items.
    EXPECT_EQ(box.FlushReport("7", Scripted({R::Sent, R::Refused, R::Sent, R::InDoubt})),
              QStringLiteral("发件箱：已发送 2 项；1 项待发送；1 项状态未知，请核对；1 项被拒绝"));
    EXPECT_EQ(box.FlushReport("7", Scripted()),
              QStringLiteral("发件箱：已发送 1 项；1 项状态未知，请核对；1 项被拒绝"));
}

TEST_F(OutboxTest, ASendWhoseRemovalCannotBeWrittenIsNeverSentAgain)
{
    TOutbox box(m_dir.path());
    ASSERT_TRUE(box.Enqueue(Item("one")));
    ASSERT_TRUE(box.Enqueue(Item("two")));
    // The disk fills up while the first send is on its way: its removal cannot be written.
    TOutbox::Sender filling = [&](const TOutboxItem& item) {
        m_sent << item.summary;
        // From inside the first send, every Write step fails with ENOSPC. So "one"'s removal
        // cannot be saved and "two" cannot be marked as sending.
        TSafeFile::SetFaultHook(
            [](TSafeFile::Step step, const QString&) { return step == TSafeFile::Step::Write ? ENOSPC : 0; });
        return TOutbox::TSendOutcome{R::Sent, {}};
    };
    EXPECT_EQ(box.Flush("7", filling), 1);
    EXPECT_EQ(m_sent, QStringList({"one"}));  // "two" could not be marked, so it did not go
    EXPECT_FALSE(box.ErrorText().isEmpty());
    EXPECT_EQ(Summaries(box.Items()), QStringList({"two"}));
    TSafeFile::SetFaultHook({});

    // With the hook cleared, the next flush sends "two"; the emptiness check that follows shows
    // "one"'s removal was written too.
    EXPECT_EQ(box.Flush("7", Scripted()), 1);
    EXPECT_EQ(m_sent, QStringList({"one", "two"}));
    EXPECT_TRUE(box.Items().empty());  // the sent one's removal was written with the next change
}

TEST_F(OutboxTest, AnItemMarkedAsSendingAtStartIsInDoubtNotPending)
{
    {
        TOutbox box(m_dir.path());
        ASSERT_TRUE(box.Enqueue(Item("cut off")));
        ASSERT_TRUE(box.Enqueue(Item("next")));
        // The program ends during the first send: the disk keeps what it held at that moment.
        box.Flush("7", [&](const TOutboxItem& item) {
            m_sent << item.summary;
            m_crashCopy = FileText();
            return TOutbox::TSendOutcome{R::NotSent, {}};
        });
    }
    ASSERT_TRUE(m_crashCopy.contains("\"sending\""));
    QFile file(FilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(m_crashCopy);  // what the disk held when the program ended
    file.close();

    TOutbox box(m_dir.path());
    std::vector<TOutboxItem> items = box.Items();
    ASSERT_EQ(Summaries(items), QStringList({"cut off", "next"}));
    // On load, an item left as "sending" becomes InDoubt with a reason, while "next" stays Pending
    // and is the only one sent.
    EXPECT_EQ(items[0].state, State::InDoubt);
    EXPECT_FALSE(items[0].reason.isEmpty());
    m_sent.clear();
    EXPECT_EQ(box.Flush("7", Scripted()), 1);
    EXPECT_EQ(m_sent, QStringList({"next"}));
}

TEST_F(OutboxTest, ADamagedFileIsSetAsideNotOverwritten)
{
    QFile file(FilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // This is truncated JSON.
    file.write("{\"items\": [ {\"id\": ");
    file.close();
    TOutbox box(m_dir.path());
    // The unreadable file loads as an empty outbox.
    EXPECT_TRUE(box.Items().empty());
    ASSERT_TRUE(box.Enqueue(Item("new")));
    // The first write moves the damaged file aside under kFileName plus ".damaged-" and a suffix,
    // keeps its bytes unchanged, and writes the name to the log.
    const QStringList aside =
        QDir(m_dir.path()).entryList({QLatin1String(TOutbox::kFileName) + ".damaged-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    QFile kept(m_dir.filePath(aside[0]));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "{\"items\": [ {\"id\": ");
    EXPECT_EQ(Summaries(box.Items()), QStringList({"new"}));
    EXPECT_TRUE(Log().contains(aside[0].toUtf8())) << Log().toStdString();
}

TEST_F(OutboxTest, AFullDiskRefusesToKeepAndSaysWhy)
{
    TOutbox box(m_dir.path());
    ASSERT_TRUE(box.Enqueue(Item("first")));
    const QByteArray before = FileText();
    {
        // The second Enqueue runs only while the TFullDisk object exists.
        TFullDisk full(16);
        EXPECT_FALSE(box.Enqueue(Item("second")));
    }
    // The error text names the outbox file, and the failed Enqueue leaves the file's earlier
    // contents unchanged.
    EXPECT_TRUE(box.ErrorText().contains(FilePath())) << box.ErrorText().toStdString();
    EXPECT_EQ(FileText(), before);
}

}  // namespace
