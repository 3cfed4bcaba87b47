#pragma once
// A private copy of the delivered CustDateFile.db for each test, opened as the program-wide cache.
#include <gtest/gtest.h>

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "CacheDb.h"
#include "RecordSet.h"
#include "TestBinDir.h"

class CacheFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath("CustDateFile.db").toStdString();
        ASSERT_TRUE(CopyDeliveredCache(QString::fromStdString(m_path)))
            << "build the custdatefile target first";
        ASSERT_EQ(OpenCacheDb(m_path, "1"), "1");
    }
    void TearDown() override { CloseCacheDb(); }

    std::string Scalar(const std::string& query)
    {
        const auto table = QueryCacheTable(query);
        return table ? table->Field(0) : std::string("<none>");
    }

    QTemporaryDir m_dir;
    std::string m_path;
};

// A record set of text columns as the server sends it; a cell of nullptr is null.
inline TRecordSet TextRows(const std::vector<std::string>& columns,
                           const std::vector<std::vector<const char*>>& rows)
{
    TRecordSet set;
    for (const auto& name : columns) set.AddColumn(name, TFieldKind::Text);
    for (const auto& row : rows) {
        set.AppendRow();
        for (std::size_t i = 0; i < row.size(); ++i)
            if (row[i]) set.SetValue(static_cast<int>(i), TFieldValue::Text(row[i]));
    }
    set.First();
    return set;
}
