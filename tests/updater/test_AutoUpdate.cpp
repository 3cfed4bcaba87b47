#include "AutoUpdate.h"
#include "FullDisk.h"
#include "IniProfile.h"
#include "TestHttpServer.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>

namespace {

struct Message {
    TFrmAutoUpdate::MessageKind kind;
    QString caption, text;
};

struct FileEntry {
    QString name, date, path;
    QByteArray body;
};

class AutoUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The program directory sits one level down, so that an escape would still land in m_dir.
        ASSERT_TRUE(QDir(m_dir.path()).mkdir("prog"));
        m_window = std::make_unique<TFrmAutoUpdate>(m_dir.filePath("prog/"),
                                                    QUrl(m_server.Url("/update.ini")), "/opt/kx");
        m_window->SetMessageHook(
            [this](TFrmAutoUpdate::MessageKind kind, const QString& caption, const QString& text) {
                m_messages.push_back({kind, caption, text});
            });
        m_window->SetStartHook([this](const QString& program) { m_started << program; });
        m_window->show();
    }

    template <typename T>
    T* Child(const char* name) const
    {
        T* child = m_window->findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QTreeWidget* List() const { return Child<QTreeWidget>("lv1"); }
    QString Status() const { return Child<QLabel>("stat1")->text(); }

    // Serves the files and a manifest naming them, in order.
    void Publish(const QList<FileEntry>& files)
    {
        QString manifest;
        for (int i = 0; i < files.size(); ++i) {
            const FileEntry& f = files[i];
            const QString path = f.path.isEmpty() ? "/files/" + f.name : f.path;
            manifest += QStringLiteral("[%1]\nName=%2\nfileDate=%3\nSize=%4\nURL=%5\n")
                            .arg(i)
                            .arg(f.name, f.date, QString::number(f.body.size()), m_server.Url(path));
            m_server.Set(path, f.body);
        }
        m_server.Set("/update.ini", manifest.toUtf8());
    }

    void Click(const char* button)
    {
        QPushButton* b = Child<QPushButton>(button);
        ASSERT_TRUE(b->isEnabled()) << button;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    void RunCheck()
    {
        Click("btn1");
        ASSERT_TRUE(QTest::qWaitFor([this] { return Child<QPushButton>("btn1")->isEnabled(); }, 10000));
    }
    void RunDownload()
    {
        const size_t before = m_messages.size();
        Click("btn2");
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_messages.size() > before; }, 10000));
        EXPECT_EQ(m_messages.back().text, "下载升级文件完成");
        EXPECT_EQ(m_messages.back().caption, "信息");
        EXPECT_EQ(Status(), "就绪...");
        EXPECT_TRUE(Child<QPushButton>("btn1")->isEnabled());
        EXPECT_TRUE(Child<QPushButton>("btn2")->isEnabled());
    }

    QStringList Column(int column) const
    {
        QStringList texts;
        for (int i = 0; i < List()->topLevelItemCount(); ++i) texts << List()->topLevelItem(i)->text(column);
        return texts;
    }
    QStringList Names() const { return Column(0); }
    QStringList States() const { return Column(4); }

    QString FilePath(const QString& name) const { return m_dir.filePath("prog/" + name); }
    QByteArray Contents(const QString& name) const
    {
        QFile file(FilePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    void Put(const QString& name, const QByteArray& bytes) const
    {
        QFile file(FilePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QString Recorded(const QString& section) const
    {
        return IniProfile(FilePath("update.ini")).ReadString(section, "fileDate", "<none>");
    }
    QStringList DirEntries() const
    {
        return QDir(FilePath(""))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir m_dir;
    TestHttpServer m_server;
    std::unique_ptr<TFrmAutoUpdate> m_window;
    std::vector<Message> m_messages;
    QStringList m_started;
};

TEST_F(AutoUpdateTest, StartsReadyWithTheDownloadButtonOff)
{
    EXPECT_EQ(m_window->windowTitle(), "自动更新程序...");
    QTreeWidgetItem* header = List()->headerItem();
    QStringList columns;
    for (int i = 0; i < header->columnCount(); ++i) columns << header->text(i);
    EXPECT_EQ(columns, QStringList({"文件名", "大小", "日期", "地址", "状态"}));
    EXPECT_EQ(List()->columnWidth(0), 88);
    EXPECT_EQ(List()->columnWidth(2), 72);
    EXPECT_EQ(Child<QPushButton>("btn1")->text(), "检测(&C)");
    EXPECT_EQ(Child<QPushButton>("btn2")->text(), "下载(&D)");
    EXPECT_EQ(Child<QPushButton>("btn3")->text(), "关闭(&X)");
    EXPECT_FALSE(Child<QPushButton>("btn2")->isEnabled());
    EXPECT_EQ(Status(), "就绪...");
}

TEST_F(AutoUpdateTest, FreshInstallFetchesEverythingThenFindsNothing)
{
    Publish({{"a.b.exe", "2010-5-6 8:00:00", {}, "new program"},
             {QStringLiteral("说明 文档.txt"), "2010/5/6 9:00:00", {}, QStringLiteral("说明").toUtf8()}});
    RunCheck();
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(Names(), QStringList({"a.b.exe", QStringLiteral("说明 文档.txt")}));
    EXPECT_EQ(Column(1), QStringList({"11", "6"}));
    EXPECT_EQ(Column(2), QStringList({"2010-5-6 8:00:00", "2010/5/6 9:00:00"}));
    EXPECT_EQ(Column(3), QStringList({m_server.Url("/files/a.b.exe"),
                                      m_server.Url(QStringLiteral("/files/说明 文档.txt"))}));
    EXPECT_EQ(States(), QStringList({"未下载", "未下载"}));
    EXPECT_EQ(List()->topLevelItem(0)->checkState(0), Qt::Checked);
    EXPECT_TRUE(Child<QPushButton>("btn2")->isEnabled());
    EXPECT_EQ(Status(), "就绪...");

    RunDownload();
    EXPECT_EQ(States(), QStringList({"完成", "完成"}));
    EXPECT_EQ(Contents("a.b.exe"), "new program");
    EXPECT_EQ(Contents(QStringLiteral("说明 文档.txt")), QStringLiteral("说明").toUtf8());
    EXPECT_EQ(Recorded("a_b_exe"), "2010-5-6 8:00:00");
    EXPECT_EQ(Recorded(QStringLiteral("说明 文档_txt")), "2010/5/6 9:00:00");
    EXPECT_TRUE(QFile::exists(FilePath("tmp.ini")));

    RunCheck();
    ASSERT_EQ(m_messages.size(), 2u);
    EXPECT_EQ(m_messages.back().text, "没有升级文件列表");
    EXPECT_EQ(m_messages.back().caption, "信息");
    EXPECT_EQ(List()->topLevelItemCount(), 0);
    EXPECT_TRUE(Child<QPushButton>("btn2")->isEnabled());  // enabled by the earlier check
}

TEST_F(AutoUpdateTest, UncheckedRowIsSkippedAndListedAgain)
{
    Publish({{"one.dll", "2011-1-1 00:00:00", {}, "1"}, {"two.dll", "2011-1-1 00:00:00", {}, "2"}});
    RunCheck();
    List()->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    RunDownload();
    EXPECT_EQ(States(), QStringList({"未下载", "完成"}));
    EXPECT_EQ(m_server.Hits("/files/one.dll"), 0);
    EXPECT_FALSE(QFile::exists(FilePath("one.dll")));
    EXPECT_EQ(Recorded("one_dll"), "<none>");

    RunCheck();
    EXPECT_EQ(Names(), QStringList({"one.dll"}));
}

TEST_F(AutoUpdateTest, EachFailureMarksItsRowAndTheRunGoesOn)
{
    const QByteArray good = "good bytes";
    const QString goodHash = QCryptographicHash::hash(good, QCryptographicHash::Sha256).toHex();
    Put("gone.dll", "old gone");
    Put("hashed.dll", "old hashed");
    ASSERT_TRUE(IniProfile(FilePath("update.ini")).WriteString("gone_dll", "fileDate", "2001-1-1 00:00:00"));
    m_server.Set("/files/ok.dll", good);
    const QString manifest =
        QStringLiteral(
            "[gone]\nName=gone.dll\nfileDate=2012-1-1 00:00:00\nURL=%1\n"
            "[ok]\nName=ok.dll\nfileDate=2012-1-1 00:00:00\nURL=%2\nSHA256=%3\n"
            "[hashed]\nName=hashed.dll\nfileDate=2012-1-1 00:00:00\nURL=%2\nSHA256=%4\n"
            "[up]\nName=../escape.dll\nfileDate=2012-1-1 00:00:00\nURL=%2\n"
            "[sub]\nName=sub/x.dll\nfileDate=2012-1-1 00:00:00\nURL=%2\n"
            "[dots]\nName=..\nfileDate=2012-1-1 00:00:00\nURL=%2\n"
            "[scheme]\nName=local.dll\nfileDate=2012-1-1 00:00:00\nURL=file:///etc/hostname\n")
            .arg(m_server.Url("/files/gone.dll"), m_server.Url("/files/ok.dll"), goodHash, QString(64, '0'));
    m_server.Set("/update.ini", manifest.toUtf8());
    RunCheck();
    ASSERT_EQ(Names(), QStringList({"gone.dll", "ok.dll", "hashed.dll", "../escape.dll", "sub/x.dll", "..",
                                    "local.dll"}));
    const QStringList before = DirEntries();
    RunDownload();
    EXPECT_EQ(States(), QStringList({"失败", "完成", "失败", "失败", "失败", "失败", "失败"}));
    EXPECT_EQ(m_server.Hits("/files/ok.dll"), 2);  // the refused names were never requested
    EXPECT_EQ(Contents("gone.dll"), "old gone");
    EXPECT_EQ(Contents("hashed.dll"), "old hashed");
    EXPECT_EQ(Contents("ok.dll"), good);
    EXPECT_EQ(Recorded("gone_dll"), "2001-1-1 00:00:00");
    EXPECT_EQ(Recorded("hashed_dll"), "<none>");
    EXPECT_EQ(Recorded("ok_dll"), "2012-1-1 00:00:00");
    EXPECT_FALSE(QFile::exists(m_dir.filePath("escape.dll")));
    EXPECT_FALSE(QFile::exists(FilePath("local.dll")));
    QStringList expected = before;
    expected << "ok.dll";
    expected.sort();
    EXPECT_EQ(DirEntries(), expected);  // no temporary file left behind
}

TEST_F(AutoUpdateTest, InterruptedRunKeepsWhatWasFetched)
{
    Put("second.bin", "old second");
    Publish(
        {{"first.bin", "2013-1-1 00:00:00", {}, "new first"}, {"second.bin", "2013-1-1 00:00:00", {}, {}}});
    m_server.Set("/files/second.bin", {200, QByteArray(64 * 1024, 'x'), TestHttpServer::Mode::Stall});
    RunCheck();
    Click("btn2");
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_server.StalledCount() == 1; }, 10000));
    QTest::qWait(50);
    EXPECT_EQ(States(), QStringList({"完成", "下载中"}));
    EXPECT_EQ(Recorded("first_bin"), "2013-1-1 00:00:00");
    EXPECT_EQ(Contents("first.bin"), "new first");
    EXPECT_EQ(Contents("second.bin"), "old second");
    EXPECT_FALSE(Child<QPushButton>("btn1")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>("btn2")->isEnabled());

    m_server.DropStalled();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_messages.empty(); }, 10000));
    EXPECT_EQ(States(), QStringList({"完成", "失败"}));
    EXPECT_EQ(Contents("second.bin"), "old second");
    EXPECT_EQ(Recorded("second_bin"), "<none>");

    // A connection that closes early is no success either.
    m_server.Set("/files/second.bin", {200, QByteArray(64 * 1024, 'y'), TestHttpServer::Mode::Drop});
    RunCheck();
    EXPECT_EQ(Names(), QStringList({"second.bin"}));
    RunDownload();
    EXPECT_EQ(States(), QStringList({"失败"}));
    EXPECT_EQ(Contents("second.bin"), "old second");
}

TEST_F(AutoUpdateTest, ProgressBarsReachTheirMaximum)
{
    const QByteArray big(300 * 1024, 'b');
    Publish({{"big.bin", "2014-1-1 00:00:00", {}, big}, {"small.bin", "2014-1-1 00:00:00", {}, "s"}});
    RunCheck();
    auto* pb1 = Child<QProgressBar>("pb1");
    auto* pb2 = Child<QProgressBar>("pb2");
    bool pb1Full = false, pb2Full = false;
    QObject::connect(pb1, &QProgressBar::valueChanged, pb1,
                     [&](int value) { pb1Full |= pb1->maximum() == big.size() && value == big.size(); });
    QObject::connect(pb2, &QProgressBar::valueChanged, pb2,
                     [&](int value) { pb2Full |= pb2->maximum() == 2 && value == 2; });
    RunDownload();
    EXPECT_TRUE(pb1Full);
    EXPECT_TRUE(pb2Full);
    EXPECT_EQ(pb1->value(), 0);
    EXPECT_EQ(pb2->value(), 0);
}

TEST_F(AutoUpdateTest, UnreachableManifestChangesNothing)
{
    Publish({{"a.dll", "2015-1-1 00:00:00", {}, "a"}});
    RunCheck();
    ASSERT_EQ(Names(), QStringList({"a.dll"}));
    m_server.Remove("/update.ini");
    RunCheck();
    EXPECT_EQ(Status(), "检测升级文件失败!");
    EXPECT_EQ(Names(), QStringList({"a.dll"}));
    EXPECT_TRUE(m_messages.empty());
    EXPECT_TRUE(IniProfile(FilePath("tmp.ini")).SectionExists("0"));  // the last good copy stays whole
}

TEST_F(AutoUpdateTest, FullDiskKeepsEveryFileWholeAndSaysWhichOne)
{
    // Each step's file fails in turn: the manifest copy, a downloaded file, the download record.
    const QByteArray record = "[keep]\nfileDate=2001-1-1 00:00:00\n" + QByteArray(200, ';') + "\n";
    Put("update.ini", record);
    Put("big.bin", "old big");
    Publish({{"big.bin", "2016-1-1 00:00:00", {}, QByteArray(64 * 1024, 'n')},
             {"small.bin", "2016-1-1 00:00:00", {}, "new"}});
    RunCheck();
    ASSERT_EQ(Names(), QStringList({"big.bin", "small.bin"}));
    const QByteArray manifest = Contents("tmp.ini");
    const QStringList before = DirEntries();
    const auto waitForEnd = [this] {
        return QTest::qWaitFor(
            [this] { return !m_messages.empty() && m_messages.back().text == "下载升级文件完成"; }, 10000);
    };
    {
        TFullDisk full(64);
        Click("btn1");
        ASSERT_TRUE(QTest::qWaitFor([this] { return Child<QPushButton>("btn1")->isEnabled(); }, 10000));
        EXPECT_EQ(Status(), "检测升级文件失败!");
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_EQ(m_messages[0].kind, TFrmAutoUpdate::MessageKind::Error);
        EXPECT_TRUE(m_messages[0].text.startsWith(FilePath("tmp.ini") + QStringLiteral(" 未能写入（write: ")))
            << m_messages[0].text.toStdString();
        EXPECT_EQ(Contents("tmp.ini"), manifest);

        m_messages.clear();
        Click("btn2");
        ASSERT_TRUE(waitForEnd());
    }
    EXPECT_EQ(States(), QStringList({"失败", "失败"}));
    ASSERT_EQ(m_messages.size(), 3u);
    EXPECT_TRUE(m_messages[0].text.startsWith(FilePath("big.bin") + QStringLiteral(" 未能写入")))
        << m_messages[0].text.toStdString();
    // small.bin fitted, but its record did not: it counts as not fetched and is offered again.
    EXPECT_TRUE(m_messages[1].text.startsWith(FilePath("update.ini") + QStringLiteral(" 未能写入")))
        << m_messages[1].text.toStdString();
    EXPECT_EQ(Contents("big.bin"), "old big");
    EXPECT_EQ(Contents("update.ini"), record);
    QStringList expected = before;
    expected << "small.bin";
    expected.sort();
    EXPECT_EQ(DirEntries(), expected);  // no temporary file left behind

    m_messages.clear();
    RunCheck();
    EXPECT_EQ(Names(), QStringList({"big.bin", "small.bin"}));
    RunDownload();
    EXPECT_EQ(States(), QStringList({"完成", "完成"}));
    EXPECT_EQ(Contents("big.bin"), QByteArray(64 * 1024, 'n'));
}

TEST_F(AutoUpdateTest, UnreadableDateIsReportedAndTheButtonsComeBack)
{
    Publish({{"a.dll", "2015-1-1 00:00:00", {}, "a"}, {"b.dll", "next tuesday", {}, "b"}});
    RunCheck();
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].kind, TFrmAutoUpdate::MessageKind::Error);
    EXPECT_TRUE(m_messages[0].text.contains("next tuesday"));
    EXPECT_EQ(Names(), QStringList({"a.dll"}));
    EXPECT_TRUE(Child<QPushButton>("btn1")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>("btn2")->isEnabled());
    EXPECT_EQ(Status(), "就绪...");
}

TEST_F(AutoUpdateTest, CloseStartsTheClientBesideTheUpdater)
{
    Click("btn3");
    EXPECT_EQ(m_started, QStringList({"/opt/kx/KestrixCargodex"}));
    EXPECT_FALSE(m_window->isVisible());
}

}  // namespace
