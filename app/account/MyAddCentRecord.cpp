/*
 * Lists the points the logged-in user was awarded, from the local cache, in a paged grid. FormShow
 * takes the session user id and resets the pager, then ShowOrderInfoList counts the rows, gives
 * the count to the pager and fetches the page at the pager's offset. The pager's OnMove runs that
 * same listing again. Each row fills the four headed cells plus a fifth that holds the record id.
 */
#include "MyAddCentRecord.h"

#include "CacheDb.h"
#include "DataModuleCell.h"
#include "ProfileGrid.h"
#include "RecordQueries.h"
#include "VxMisc.h"

#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TfrmMyAddCentRecord::TfrmMyAddCentRecord(QWidget* parent) : TServerDialog(parent)
{
    setWindowTitle(QStringLiteral("加分记录"));
    ListGrid = ProfileGrid::Make(this,
                                 {QStringLiteral("加分理由"), QStringLiteral("加分分数"),
                                  QStringLiteral("加分用户"), QStringLiteral("添加时间")},
                                 {429, 101, 94, 150}, 1);
    Pager = new TPager(this, ProfileGrid::PagerLook(), RecordQueries::kPageSize);
    // Turning a page reruns the whole listing, count included, so the number of pages follows rows
    // added or removed in the meantime.
    Pager->OnMove = [this] { ShowOrderInfoList(); };

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ListGrid, 1);
    layout->addWidget(Pager);
    resize(820, 480);
}

void TfrmMyAddCentRecord::FormShow()
{
    UserId = QString::fromStdString(SessionUserId);
    Pager->Reset();
    ShowOrderInfoList();
}

void TfrmMyAddCentRecord::ShowOrderInfoList()
{
    const std::string userId = UserId.toStdString();
    const int count = RecordQueries::CountOf(RecordQueries::PointCountQuery(userId));
    // Both a zero count and a negative one clear the grid and reset the pager.
    if (count <= 0) {
        ProfileGrid::Clear(ListGrid);
        Pager->Reset();
        return;
    }
    Pager->SetCount(count);
    const auto rows = QueryCacheTable(RecordQueries::PointPageQuery(userId, Pager->Offset()));
    // The page comes from a second query after the count. If it fails, the grid is emptied but the
    // pager keeps the count just set.
    if (!rows) {
        ProfileGrid::Clear(ListGrid);
        return;
    }
    ProfileGrid::SetRows(ListGrid, rows->RowCount());
    for (rows->First(); !rows->Eof(); rows->Next()) {
        const int row = rows->RecNo();
        ProfileGrid::SetCell(ListGrid, row, 0, QString::fromStdString(rows->FieldByName("course")));
        ProfileGrid::SetCell(ListGrid, row, 1, QString::fromStdString(rows->FieldByName("counts")));
        ProfileGrid::SetCell(
            ListGrid, row, 2,
            RecordQueries::PointGiverText(rows->FieldByName("adminid"), rows->FieldByName("addusername")));
        ProfileGrid::SetCell(ListGrid, row, 3,
                             QString::fromStdString(TrimText(rows->FieldByName("addTime"))));
        ProfileGrid::SetCell(ListGrid, row, 4, QString::fromStdString(rows->FieldByName("ID")));
    }
}
