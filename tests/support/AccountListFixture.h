/*
 * Each test gets a private cache and a session user, set up in a fixed order. SetUp copies the
 * delivered cache into a temporary directory and points the program directory and text logs there.
 * It then opens the copy as the cache, sets the session user to kUser and records every message
 * box text in m_boxes. TearDown undoes these steps, and static helpers read a QTableWidget's
 * cells.
 */
#pragma once
// The account lists over a private copy of the delivered cache, a session user, and message boxes
// recorded instead of shown.
#include "AppMessage.h"
#include "CacheDb.h"
#include "DataHelpers.h"
#include "DataModuleCell.h"
#include "QtPrint.h"
#include "Settings.h"
#include "TestBinDir.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTableWidget>
#include <QTemporaryDir>

#include <string>

class AccountListFixture : public ::testing::Test {
protected:
    static constexpr const char* kUser = "501";
    static constexpr const char* kOtherUser = "502";

    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        const QString cache = m_dir.filePath(QStringLiteral("CustDateFile.db"));
        ASSERT_TRUE(CopyDeliveredCache(cache)) << "build the custdatefile target first";
        Settings::SetProgramDirectory(m_dir.path());
        SetTextLogDirectory(m_dir.path().toStdString());
        // A cache left open by an earlier test is closed before the path changes, so the new path
        // is the one opened next.
        CloseCacheDb();
        SetCacheDbPath(cache.toStdString());
        // OpenCacheDb reports success as the string "1".
        ASSERT_EQ(OpenCacheDb(cache.toStdString(), "1"), "1");
        SessionUserId = kUser;
        // Each box is answered true, the same as confirming it.
        AppMessage::SetHandler([this](const AppMessage::Box& box) {
            m_boxes << box.text;
            return true;
        });
    }

    void TearDown() override
    {
        // The handler captures this, so it is removed before the fixture goes away.
        AppMessage::SetHandler({});
        CloseCacheDb();
        Settings::SetProgramDirectory({});
        SessionUserId.clear();
    }

    static void Exec(const std::string& statement) { ASSERT_EQ(ExecCacheSql(statement), "1") << statement; }

    static QString Cell(const QTableWidget* grid, int row, int col)
    {
        const QTableWidgetItem* item = grid->item(row, col);
        // A cell with no item reads as an empty string rather than dereferencing null.
        return item ? item->text() : QString();
    }

    // The visible rows that hold anything, column 0.
    static QStringList FirstColumn(const QTableWidget* grid)
    {
        QStringList texts;
        // Every row up to rowCount adds one entry, so the list's length equals the row count.
        for (int row = 0; row < grid->rowCount(); ++row) texts << Cell(grid, row, 0);
        return texts;
    }

    static void SelectRow(QTableWidget* grid, int row) { grid->selectRow(row); }

    QTemporaryDir m_dir;
    QStringList m_boxes;
};
