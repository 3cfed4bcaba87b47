/*
 * Tests drive TFrmAutoUpdate through its buttons against a TestHttpServer. The fixture builds the
 * window over a temporary program directory "prog/", with the manifest URL pointing at
 * /update.ini, and records messages and program starts through hooks instead of showing or running
 * them. Helpers click the check button (btn1) or the download button (btn2) and spin the event
 * loop with qWaitFor until the window is ready again. Publish writes a manifest with one numbered
 * section per file and serves each body. Assertions read back the list columns, file contents and
 * modes, and the fileDate records in prog/update.ini, whose section names turn dots into
 * underscores.
 */
#include "AutoUpdate.h"
#include "FullDisk.h"
#include "IniProfile.h"
#include "TestHttpServer.h"
#include "UpdateText.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <sys/stat.h>

#include <memory>

namespace {

// Holds one captured message: what the window would have shown, recorded through the message hook.
struct Message {
    TFrmAutoUpdate::MessageKind kind;
    QString caption, text;
};

// Describes one published file; an empty path serves it at /files/<name>.
struct FileEntry {
    QString name, date, path;
    QByteArray body;
    QString extraKeys = {};  // further manifest lines of the section, each ending with "\n"
};

// Returns the permission bits only, since 07777 drops the file type. A failed stat is reported as
// a test failure, and the zeroed struct then yields 0.
mode_t ModeOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st.st_mode & 07777;
}

// A loopback address on which nothing listens: the port was free a moment ago.
QString ClosedPortUrl(const QString& path)
{
    // Closing the probe frees the port again, so a connection to the returned URL finds no
    // listener.
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path);
}

class AutoUpdateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The program directory sits one level down, so that an escape would still land in m_dir.
        ASSERT_TRUE(QDir(m_dir.path()).mkdir("prog"));
        // The third argument is the directory of the client that Close starts, as the last test
        // checks with /opt/kx/KestrixCargodex.
        m_window = std::make_unique<TFrmAutoUpdate>(m_dir.filePath("prog/"),
                                                    QUrl(m_server.Url("/update.ini")), "/opt/kx");
        // Recording messages instead of showing them keeps a modal box from blocking the event
        // loop, and lets each test count and read them.
        m_window->SetMessageHook(
            [this](TFrmAutoUpdate::MessageKind kind, const QString& caption, const QString& text) {
                m_messages.push_back({kind, caption, text});
            });
        // The start hook records the program instead of launching it.
        m_window->SetStartHook([this](const QString& program) { m_started << program; });
        m_window->show();
    }

    // A missing child is reported as a test failure naming the object.
    template <typename T>
    T* Child(const char* name) const
    {
        T* child = m_window->findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    // Column 0 holds the file name and column 4 the state, as the header test shows.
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
                            .arg(f.name, f.date, QString::number(f.body.size()), m_server.Url(path)) +
                        f.extraKeys;
            m_server.Set(path, f.body);
        }
        m_server.Set("/update.ini", manifest.toUtf8());
    }

    void Click(const char* button)
    {
        QPushButton* b = Child<QPushButton>(button);
        // An ASSERT in a void helper ends only the helper. It stops a click on a disabled button,
        // which would otherwise pass unnoticed.
        ASSERT_TRUE(b->isEnabled()) << button;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    void RunCheck()
    {
        Click("btn1");
        // A check counts as finished once btn1 is enabled again; up to 10 s of event loop is spun
        // so the server can answer.
        ASSERT_TRUE(QTest::qWaitFor([this] { return Child<QPushButton>("btn1")->isEnabled(); }, 10000));
    }
    // Runs a download to its end; by default every file is expected to arrive.
    void RunDownload(const QString& summary = {})
    {
        // A download counts as finished once a new message arrives. Without a summary this must be
        // the success note; with one it must be an error carrying that summary.
        const size_t before = m_messages.size();
        Click("btn2");
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_messages.size() > before; }, 10000));
        if (summary.isEmpty()) {
            EXPECT_EQ(m_messages.back().text, "下载升级文件完成");
            EXPECT_EQ(m_messages.back().caption, "信息");
        } else {
            EXPECT_EQ(m_messages.back().text, summary);
            EXPECT_EQ(m_messages.back().kind, TFrmAutoUpdate::MessageKind::Error);
        }
        // After either outcome the window is ready again with both buttons enabled.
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

    // Every file the tests look at lives in prog/, the window's program directory.
    QString FilePath(const QString& name) const { return m_dir.filePath("prog/" + name); }
    QByteArray Contents(const QString& name) const
    {
        QFile file(FilePath(name));
        // A missing file reads as "<missing>", so a failing comparison still prints a readable
        // value.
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
        // Hidden entries are listed too, so a leftover dot-file would show up in the comparisons.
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
    // Checks the initial layout: five columns, fixed widths for columns 0 and 2, and downloads off
    // until a check lists something.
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
    // Uses two date formats and a name with a space and non-ASCII characters; the server decodes
    // that name's percent-encoded path back to its route key.
    Publish({{"a.b.exe", "2010-5-6 8:00:00", {}, "new program"},
             {QStringLiteral("说明 文档.txt"), "2010/5/6 9:00:00", {}, QStringLiteral("说明").toUtf8()}});
    RunCheck();
    EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(Names(), QStringList({"a.b.exe", QStringLiteral("说明 文档.txt")}));
    // Sizes come from the manifest: "new program" is 11 bytes, and the two-character UTF-8 body is
    // 6 bytes (3 per character).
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
    // a.b.exe is recorded under the section a_b_exe.
    EXPECT_EQ(Recorded("a_b_exe"), "2010-5-6 8:00:00");
    EXPECT_EQ(Recorded(QStringLiteral("说明 文档_txt")), "2010/5/6 9:00:00");
    EXPECT_TRUE(QFile::exists(FilePath("tmp.ini")));

    // With every fileDate recorded, the second check lists nothing and says so in one message.
    RunCheck();
    ASSERT_EQ(m_messages.size(), 2u);
    EXPECT_EQ(m_messages.back().text, "没有升级文件列表");
    EXPECT_EQ(m_messages.back().caption, "信息");
    EXPECT_EQ(List()->topLevelItemCount(), 0);
    EXPECT_FALSE(Child<QPushButton>("btn2")->isEnabled());  // nothing to download
}

TEST_F(AutoUpdateTest, UncheckedRowIsSkippedAndListedAgain)
{
    Publish({{"one.dll", "2011-1-1 00:00:00", {}, "1"}, {"two.dll", "2011-1-1 00:00:00", {}, "2"}});
    RunCheck();
    // Unticking a row skips it: no request, no file and no record, so the next check offers it
    // again.
    List()->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    RunDownload();
    EXPECT_EQ(States(), QStringList({"未下载", "完成"}));
    EXPECT_EQ(m_server.Hits("/files/one.dll"), 0);
    EXPECT_FALSE(QFile::exists(FilePath("one.dll")));
    EXPECT_EQ(Recorded("one_dll"), "<none>");

    RunCheck();
    EXPECT_EQ(Names(), QStringList({"one.dll"}));
}

TEST_F(AutoUpdateTest, EachFailureSaysWhyAndTheRunGoesOn)
{
    const QByteArray good = "good bytes";
    const QString goodHash = QCryptographicHash::hash(good, QCryptographicHash::Sha256).toHex();
    m_server.Set("/files/ok.dll", good);
    m_server.Set("/files/forbidden.dll", {403, "no", TestHttpServer::Mode::Serve});
    m_server.Set("/files/broken.dll", {500, "oops", TestHttpServer::Mode::Serve});
    m_server.Set("/files/cut.dll", {200, QByteArray(64 * 1024, 'c'), TestHttpServer::Mode::Drop});
    struct Case {
        QString name, url, extraKeys, state;
    };
    // Each case pairs a file with the state its row should end in. The failures cover HTTP errors,
    // a refused connection, a hash mismatch, a cut body and a non-HTTP URL; unsafe names are
    // refused already at check time.
    const QList<Case> cases = {
        {"gone.dll", m_server.Url("/files/gone.dll"), "", "失败：HTTP 404"},
        {"ok.dll", m_server.Url("/files/ok.dll"), "SHA256=" + goodHash + "\n", "完成"},
        {"forbidden.dll", m_server.Url("/files/forbidden.dll"), "", "失败：HTTP 403"},
        {"broken.dll", m_server.Url("/files/broken.dll"), "", "失败：HTTP 500"},
        {"nobody.dll", ClosedPortUrl("/files/nobody.dll"), "", "失败：连接被拒绝"},
        {"hashed.dll", m_server.Url("/files/ok.dll"), "SHA256=" + QString(64, '0') + "\n",
         "失败：校验值不符"},
        {"cut.dll", m_server.Url("/files/cut.dll"), "", "失败：连接中断"},
        {"local.dll", "file:///etc/hostname", "", "失败：地址无效"},
        {"../escape.dll", m_server.Url("/files/ok.dll"), "", "已拒绝：文件名不安全"},
        {"sub/x.dll", m_server.Url("/files/ok.dll"), "", "已拒绝：文件名不安全"},
        {"..", m_server.Url("/files/ok.dll"), "", "已拒绝：文件名不安全"},
    };
    QString manifest;
    QStringList names, states;
    for (const Case& c : cases) {
        // This manifest has no Size key, and each section is named after the file itself.
        manifest += QStringLiteral("[%1]\nName=%1\nfileDate=2012-1-1 00:00:00\nURL=%2\n").arg(c.name, c.url) +
                    c.extraKeys;
        names << c.name;
        states << c.state;
    }
    m_server.Set("/update.ini", manifest.toUtf8());
    // Existing files whose download fails must be left untouched; gone.dll also has an older
    // record that must survive.
    const QStringList kept = {"gone.dll", "hashed.dll", "cut.dll"};
    for (const QString& name : kept) Put(name, "old " + name.toUtf8());
    ASSERT_TRUE(IniProfile(FilePath("update.ini")).WriteString("gone_dll", "fileDate", "2001-1-1 00:00:00"));

    RunCheck();
    ASSERT_EQ(Names(), names);
    for (int i = 0; i < List()->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = List()->topLevelItem(i);
        const bool refused = states[i].startsWith(QStringLiteral("已拒绝"));
        // Refused rows show their refusal right after the check; all other rows start as not
        // downloaded.
        EXPECT_EQ(States()[i], refused ? states[i] : QStringLiteral("未下载")) << names[i].toStdString();
        // A refused name can be neither ticked nor ticked on.
        EXPECT_EQ(bool(row->flags() & Qt::ItemIsUserCheckable), !refused) << names[i].toStdString();
        // A refused row carries no check-state data at all, so it shows no box.
        EXPECT_EQ(row->data(0, Qt::CheckStateRole).isValid(), !refused) << names[i].toStdString();
    }
    const QStringList before = DirEntries();
    // One file arrived, seven failed; the refused names are neither.
    RunDownload(QStringLiteral("7 个文件下载失败，1 个文件下载完成"));
    // The seven failures are gone, forbidden, broken, nobody, hashed, cut and local.
    EXPECT_EQ(States(), states);
    EXPECT_TRUE(List()->topLevelItem(0)->toolTip(4).contains("/files/gone.dll"));
    // ok.dll is fetched twice: once as ok.dll and once as hashed.dll, whose hash then fails.
    EXPECT_EQ(m_server.Hits("/files/ok.dll"), 2);  // the refused names were never requested
    for (const QString& name : kept) EXPECT_EQ(Contents(name), "old " + name.toUtf8());
    EXPECT_EQ(Contents("ok.dll"), good);
    EXPECT_EQ(Recorded("gone_dll"), "2001-1-1 00:00:00");
    EXPECT_EQ(Recorded("hashed_dll"), "<none>");
    EXPECT_EQ(Recorded("ok_dll"), "2012-1-1 00:00:00");
    // The name ../escape.dll would have landed in the temporary directory itself, one level above
    // prog/.
    EXPECT_FALSE(QFile::exists(m_dir.filePath("escape.dll")));
    EXPECT_FALSE(QFile::exists(FilePath("local.dll")));
    QStringList expected = before;
    // The only new entry is ok.dll.
    expected << "ok.dll";
    expected.sort();
    EXPECT_EQ(DirEntries(), expected);  // no temporary file left behind
}

TEST_F(AutoUpdateTest, OnlyRefusedNamesLeaveNothingToDownload)
{
    // The path is given explicitly because the name contains "../".
    Publish({{"../up.dll", "2012-1-1 00:00:00", "/files/up.dll", "x"}});
    RunCheck();
    EXPECT_EQ(States(), QStringList({"已拒绝：文件名不安全"}));
    EXPECT_FALSE(Child<QPushButton>("btn2")->isEnabled());
}

TEST_F(AutoUpdateTest, ExecutableBitIsSetClearedOrKept)
{
    const QString on = "Executable=1\n", off = "Executable=0\n";
    Put("kept.sh", "old");
    Put("cleared.sh", "old");
    ASSERT_EQ(::chmod(QFile::encodeName(FilePath("kept.sh")).constData(), 0750), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(FilePath("cleared.sh")).constData(), 0755), 0);
    Publish({{"tool", "2017-1-1 00:00:00", {}, "#!/bin/sh\n", on},
             {"kept.sh", "2017-1-1 00:00:00", {}, "new", {}},
             {"cleared.sh", "2017-1-1 00:00:00", {}, "new", off},
             {"plain.txt", "2017-1-1 00:00:00", {}, "new", {}}});
    // umask can only be read by setting it, so it is set and restored at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    RunCheck();
    RunDownload();
    EXPECT_EQ(States(), QStringList({"完成", "完成", "完成", "完成"}));
    // A newly created file gets 0666 minus the umask. For example, umask 022 gives 0644, and
    // Executable=1 adds x wherever r is set: 0644 | 0111 = 0755.
    const mode_t created = 0666 & ~mask;
    EXPECT_EQ(ModeOf(FilePath("tool")), created | ((created & 0444) >> 2));
    EXPECT_EQ(ModeOf(FilePath("kept.sh")), 0750u);  // no key: a replaced file keeps its mode
    // Executable=0 clears every x bit of the existing 0755, leaving 0644.
    EXPECT_EQ(ModeOf(FilePath("cleared.sh")), 0644u);
    EXPECT_EQ(ModeOf(FilePath("plain.txt")), created);
    EXPECT_EQ(Contents("kept.sh"), "new");
}

TEST_F(AutoUpdateTest, InterruptedRunKeepsWhatWasFetched)
{
    Put("second.bin", "old second");
    Publish(
        {{"first.bin", "2013-1-1 00:00:00", {}, "new first"}, {"second.bin", "2013-1-1 00:00:00", {}, {}}});
    // second.bin stalls after half its body, so the run can be inspected mid-download.
    m_server.Set("/files/second.bin", {200, QByteArray(64 * 1024, 'x'), TestHttpServer::Mode::Stall});
    RunCheck();
    Click("btn2");
    ASSERT_TRUE(QTest::qWaitFor([this] { return m_server.StalledCount() == 1; }, 10000));
    // A short extra wait lets the window process what has arrived before its state is read.
    QTest::qWait(50);
    EXPECT_EQ(States(), QStringList({"完成", "下载中"}));
    EXPECT_EQ(Recorded("first_bin"), "2013-1-1 00:00:00");
    EXPECT_EQ(Contents("first.bin"), "new first");
    // The half-received download has not replaced the old file.
    EXPECT_EQ(Contents("second.bin"), "old second");
    EXPECT_FALSE(Child<QPushButton>("btn1")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>("btn2")->isEnabled());

    // Disconnecting the stalled socket ends that download as a cut connection.
    m_server.DropStalled();
    ASSERT_TRUE(QTest::qWaitFor([this] { return !m_messages.empty(); }, 10000));
    EXPECT_EQ(States(), QStringList({"完成", "失败：连接中断"}));
    EXPECT_EQ(Contents("second.bin"), "old second");
    EXPECT_EQ(Recorded("second_bin"), "<none>");

    // A connection that closes early is no success either.
    m_server.Set("/files/second.bin", {200, QByteArray(64 * 1024, 'y'), TestHttpServer::Mode::Drop});
    RunCheck();
    EXPECT_EQ(Names(), QStringList({"second.bin"}));
    // DownloadSummary(0, 1) means nothing fetched and one failed, matching the summary at the
    // earlier seven-failure run.
    RunDownload(DownloadSummary(0, 1));
    EXPECT_EQ(States(), QStringList({"失败：连接中断"}));
    EXPECT_EQ(Contents("second.bin"), "old second");
}

TEST_F(AutoUpdateTest, ProgressBarsReachTheirMaximum)
{
    const QByteArray big(300 * 1024, 'b');
    Publish({{"big.bin", "2014-1-1 00:00:00", {}, big}, {"small.bin", "2014-1-1 00:00:00", {}, "s"}});
    RunCheck();
    auto* pb1 = Child<QProgressBar>("pb1");
    auto* pb2 = Child<QProgressBar>("pb2");
    // The slots record whether each bar ever reached its own maximum, because both bars read 0
    // once the run is over.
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

TEST_F(AutoUpdateTest, FailedCheckClearsTheListAndKeepsTheLastManifest)
{
    Publish({{"a.dll", "2015-1-1 00:00:00", {}, "a"}});
    RunCheck();
    ASSERT_EQ(Names(), QStringList({"a.dll"}));
    // Without the manifest, the next check fails with HTTP 404.
    m_server.Remove("/update.ini");
    RunCheck();
    EXPECT_EQ(Status(), "检测升级文件失败!（HTTP 404）");
    // The old list may name files the server no longer has: nothing is left to download.
    EXPECT_EQ(List()->topLevelItemCount(), 0);
    EXPECT_FALSE(Child<QPushButton>("btn2")->isEnabled());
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
            [this] { return !m_messages.empty() && m_messages.back().text == DownloadSummary(0, 2); }, 10000);
    };
    {
        // Each TFullDisk is scoped to its block, so the step after the block runs without it.
        TFullDisk full(64);
        Click("btn1");
        ASSERT_TRUE(QTest::qWaitFor([this] { return Child<QPushButton>("btn1")->isEnabled(); }, 10000));
        EXPECT_EQ(Status(), "检测升级文件失败!（无法写入）");
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_EQ(m_messages[0].kind, TFrmAutoUpdate::MessageKind::Error);
        EXPECT_TRUE(m_messages[0].text.startsWith(FilePath("tmp.ini") + QStringLiteral(" 未能写入（write: ")))
            << m_messages[0].text.toStdString();
        // The failed write left the previous manifest copy unchanged, byte for byte.
        EXPECT_EQ(Contents("tmp.ini"), manifest);
    }
    RunCheck();
    ASSERT_EQ(Names(), QStringList({"big.bin", "small.bin"}));
    {
        TFullDisk full(64);
        m_messages.clear();
        Click("btn2");
        // The run ends with DownloadSummary(0, 2): nothing fetched, both failed.
        ASSERT_TRUE(waitForEnd());
    }
    EXPECT_EQ(States(), QStringList({"失败：无法写入", "失败：无法写入"}));
    ASSERT_EQ(m_messages.size(), 3u);
    EXPECT_TRUE(m_messages[0].text.startsWith(FilePath("big.bin") + QStringLiteral(" 未能写入")))
        << m_messages[0].text.toStdString();
    // small.bin fitted, but its record did not: it counts as not fetched and is offered again.
    EXPECT_TRUE(m_messages[1].text.startsWith(FilePath("update.ini") + QStringLiteral(" 未能写入")))
        << m_messages[1].text.toStdString();
    // Neither the old big.bin nor the old record was damaged by the failed writes.
    EXPECT_EQ(Contents("big.bin"), "old big");
    EXPECT_EQ(Contents("update.ini"), record);
    QStringList expected = before;
    // small.bin was written even though its record was not.
    expected << "small.bin";
    expected.sort();
    EXPECT_EQ(DirEntries(), expected);  // no temporary file left behind

    m_messages.clear();
    RunCheck();
    // Both files are listed again, since neither got a record.
    EXPECT_EQ(Names(), QStringList({"big.bin", "small.bin"}));
    RunDownload();
    EXPECT_EQ(States(), QStringList({"完成", "完成"}));
    EXPECT_EQ(Contents("big.bin"), QByteArray(64 * 1024, 'n'));
}

TEST_F(AutoUpdateTest, UnreadableDateIsReportedAndTheButtonsComeBack)
{
    // An unparsable fileDate is reported with the bad value in the message, and its row is left
    // out of the list.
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
    // Close starts the client from the directory given to the window, and hides the window.
    Click("btn3");
    EXPECT_EQ(m_started, QStringList({"/opt/kx/KestrixCargodex"}));
    EXPECT_FALSE(m_window->isVisible());
}

}  // namespace
