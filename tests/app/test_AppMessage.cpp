/*
 * Tests AppMessage with its message-box handler replaced by a recorder, and with the text log
 * redirected to a temporary folder that Log() reads back. The first test checks file-write
 * failures. They are logged at once from any thread, shown only when the interface thread
 * processes events, and a repeated failure for the same file gets one box. The second test checks
 * that an invalid settings value yields exactly one "设置有误" warning. TearDown resets every hook and
 * global path so that tests do not leak into each other.
 */
#include "AppMessage.h"
#include "DataHelpers.h"
#include "IniProfile.h"
#include "SafeFile.h"
#include "Settings.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <thread>

namespace {

class AppMessageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_savedLogDir = TextLogDirectory();
        SetTextLogDirectory(m_dir.path().toStdString());
        // The recorder returns true for each box and keeps every box in arrival order.
        AppMessage::SetHandler([this](const AppMessage::Box& box) {
            m_boxes.push_back(box);
            return true;
        });
    }
    void TearDown() override
    {
        AppMessage::SetHandler({});
        TSafeFile::SetFailureReporter({});
        TSafeFile::SetFaultHook({});
        SetTextLogDirectory(m_savedLogDir);
        Settings::SetProgramDirectory({});
    }
    QByteArray Log() const
    {
        // The log file is named after today's date, so Log() reads only today's entries.
        QFile file(m_dir.filePath(QDate::currentDate().toString("yyyy-MM-dd") + ".txt"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir m_dir;
    std::string m_savedLogDir;
    std::vector<AppMessage::Box> m_boxes;
};

TEST_F(AppMessageTest, AFileThatCannotBeWrittenIsLoggedAndShownOnceOnTheInterfaceThread)
{
    AppMessage::ReportFileFailures();
    // Only the Write step fails, with ENOSPC; every other step reports 0.
    TSafeFile::SetFaultHook(
        [](TSafeFile::Step step, const QString&) { return step == TSafeFile::Step::Write ? ENOSPC : 0; });
    const QString appConfig = m_dir.filePath("AppConfig.ini");
    // The daily refresh writes from a loader thread.
    std::thread writer([&] {
        EXPECT_FALSE(TSafeFile::WriteWhole(appConfig, "[appconfig]\n"));
        EXPECT_FALSE(TSafeFile::WriteWhole(appConfig, "[appconfig]\n"));
    });
    writer.join();
    // Failures from the writer thread reach m_boxes only once events are processed on this thread.
    EXPECT_TRUE(m_boxes.empty());  // not from the writer's thread
    EXPECT_FALSE(TSafeFile::WriteWhole(m_dir.filePath("myini.ini"), "[a]\n"));
    QCoreApplication::processEvents();

    // Three failures give two boxes: the two failures for AppConfig.ini share one box, and
    // myini.ini gets its own.
    ASSERT_EQ(m_boxes.size(), 2u);
    EXPECT_EQ(m_boxes[0].kind, AppMessage::Kind::Warning);
    EXPECT_TRUE(m_boxes[0].text.startsWith(QStringLiteral("文件 %1 未能保存（write: ").arg(appConfig)))
        << m_boxes[0].text.toStdString();
    EXPECT_TRUE(m_boxes[1].text.contains("myini.ini"));
    // Every failure is logged, repeats included, so the count is 3.
    EXPECT_EQ(Log().count("未能保存"), 3) << Log().toStdString();
}

TEST_F(AppMessageTest, SettingsProblemsAreShownInOneWarning)
{
    Settings::SetProgramDirectory(m_dir.path());
    // A fresh settings file holding only built-in values produces no warning.
    AppMessage::WarnSettingsProblems(nullptr);  // a new file with the built-in values: nothing to say
    EXPECT_TRUE(m_boxes.empty());

    ASSERT_TRUE(IniProfile(m_dir.filePath(QLatin1String(Settings::kConfFileName)))
                    .WriteString("Connection", "UserNodeTaskPort", "0"));
    Settings::SetProgramDirectory(m_dir.path());
    AppMessage::WarnSettingsProblems(nullptr);
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].caption, QStringLiteral("设置有误"));
    EXPECT_TRUE(m_boxes[0].text.contains(QStringLiteral("UserNodeTaskPort 的值“0”无效")))
        << m_boxes[0].text.toStdString();
}

}  // namespace
