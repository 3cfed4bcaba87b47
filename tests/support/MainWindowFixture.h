#pragma once
// A program directory of its own per test with a copy of the delivered cache (information tables
// emptied), message boxes recorded instead of shown, and helpers that fill the cache and drive
// the main window.
#include "AppMessage.h"
#include "CacheDb.h"
#include "DataHelpers.h"
#include "Settings.h"
#include "SqlText.h"
#include "TestBinDir.h"
#include "WindowManagerCell.h"
#include "WindowOpeners.h"
#include "main.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QStringList>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <memory>
#include <string>
#include <vector>

// Area ids of the delivered area tree.
namespace Area {
inline constexpr int kBeijing = 1;
inline constexpr int kBeijingChaoyang = 110105;  // a district without sub-areas
inline constexpr int kBeijingDongcheng = 110101;
inline constexpr int kJiangsu = 10;
inline constexpr int kNanjing = 320100;
inline constexpr int kXuanwu = 320102;  // a district of Nanjing
inline constexpr int kShanghai = 9;
}  // namespace Area

class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The real windows first, so that a test's stand-ins replace them.
        WindowOpeners::InstallOnce();
        const QString cache = m_dir.filePath(QStringLiteral("CustDateFile.db"));
        ASSERT_TRUE(CopyDeliveredCache(cache)) << "build the custdatefile target first";
        Settings::SetProgramDirectory(m_dir.path());
        SetTextLogDirectory(m_dir.path().toStdString());
        SetCacheDbPath(cache.toStdString());
        ASSERT_EQ(OpenCacheDb(cache.toStdString(), "1"), "1");
        for (const char* table : {"T_SourceInformation", "T_CarInformation", "T_SpecialLine"})
            ASSERT_EQ(ExecCacheSql(std::string("delete from ") + table), "1");
        AppMessage::SetHandler([this](const AppMessage::Box& box) {
            m_boxes << box.text;
            return m_answer;
        });
    }

    void TearDown() override
    {
        m_form.reset();
        // A test that ended the program leaves the next one a program that runs.
        WindowManager::ClearTerminated();
        WindowManager::SetProgramStarter({});
        WindowOpeners::SetSearchRunner({});
        AppMessage::SetHandler({});
        CloseCacheDb();
        Settings::SetProgramDirectory({});
    }

    static std::string Stamp(const QDateTime& time) { return DateTimeText(time); }

    static std::string CacheCount(const std::string& query)
    {
        const auto table = QueryCacheTable(query);
        return table ? table->Field(0) : std::string("<none>");
    }

    static void Exec(const std::string& statement) { ASSERT_EQ(ExecCacheSql(statement), "1") << statement; }

    static void AddSource(int id, int start, int arrived, const QDateTime& added,
                          const std::string& goods = "钢材", const std::string& userId = "501")
    {
        Exec(
            "insert into "
            "T_SourceInformation(InforId,StartArea,ArrivedArea,FoodName,InforNote,UserId,Addtime) values(" +
            std::to_string(id) + "," + std::to_string(start) + "," + std::to_string(arrived) + "," +
            SqlQuote(goods) + ",'急走\r\n价格面议'," + userId + "," + SqlQuote(Stamp(added)) + ")");
    }
    static void AddCar(int id, int start, int arrived, const QDateTime& added,
                       const std::string& title = "9.6米高栏车")
    {
        Exec(
            "insert into T_CarInformation(InforId,Title,StartArea,ArrivedArea,CarNote,UserId,AddTime) "
            "values(" +
            std::to_string(id) + "," + SqlQuote(title) + "," + std::to_string(start) + "," +
            std::to_string(arrived) + ",'回程车',502," + SqlQuote(Stamp(added)) + ")");
    }
    static void AddLine(int id, int start, int arrived, const QDateTime& added)
    {
        Exec(
            "insert into T_SpecialLine(Sid,StartArea,ArrivedArea,UserId,AddTime,LineName,Introductions) "
            "values(" +
            std::to_string(id) + "," + std::to_string(start) + "," + std::to_string(arrived) + ",503," +
            SqlQuote(Stamp(added)) + ",'冷链专线','每日发车')");
    }

    // The window shown at the given "now".
    TMainForm& ShowForm(const QDateTime& now)
    {
        m_now = now;
        m_form = std::make_unique<TMainForm>();
        m_form->SetClock([this] { return m_now; });
        m_form->SetUrlOpener([this](const QUrl& url) { m_urls << url; });
        m_form->show();
        QApplication::processEvents();
        return *m_form;
    }

    QStringList Column(int column) const
    {
        QStringList cells;
        for (int row = 0; row < m_form->GridRowCount(); ++row) cells << m_form->GridCell(row, column);
        return cells;
    }
    // Every line of the text logs written in the program directory.
    QString Logs() const
    {
        QString text;
        for (const QString& name : QDir(m_dir.path()).entryList({QStringLiteral("*.txt")}, QDir::Files)) {
            QFile file(m_dir.filePath(name));
            if (file.open(QIODevice::ReadOnly)) text += QString::fromUtf8(file.readAll());
        }
        return text;
    }
    // The area tree's node of that name (the first one), or null.
    static QTreeWidgetItem* FindNode(QTreeWidget* tree, const QString& name)
    {
        const auto found = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
    // As a user does it: the branch open, a click that selects, then the double click.
    static void DoubleClick(QTreeWidget* tree, QTreeWidgetItem* node)
    {
        ASSERT_NE(node, nullptr);
        if (node->parent()) node->parent()->setExpanded(true);
        tree->scrollToItem(node);
        const QRect rect = tree->visualItemRect(node);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
    }

    QString Pages() const
    {
        return m_form->edtAllPagesEdit12->text() + QLatin1Char('/') + m_form->edtCurrentPageEdit12->text();
    }

    QTemporaryDir m_dir;
    QDateTime m_now;
    std::unique_ptr<TMainForm> m_form;
    QStringList m_boxes;
    QList<QUrl> m_urls;
    bool m_answer = true;
};
