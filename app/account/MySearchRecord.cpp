/*
 * Lists the logged-in user's recorded searches from the local cache, deletes or keeps the selected
 * record, and runs a record's search again through a runner the main window installs. FormShow
 * takes the session id and lists; both buttons list again after their statement. Each row also
 * stores the record id, the raw search page and the area id lists in cells past the four headed
 * ones, where the buttons and RunAgain read them. The runner is one function-local static shared
 * by every instance, so SetRunner affects all these windows, those already open and those made
 * later.
 */
#include "MySearchRecord.h"

#include "AppMessage.h"
#include "CacheDb.h"
#include "DataModuleCell.h"
#include "ProfileGrid.h"
#include "RecordQueries.h"
#include "VxMisc.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Cell holding the record id; delete and keep both read it from the selected row.
constexpr int kSearchRecordIdColumn = 4;
// What the search asked for, to run it again.
constexpr int kPageColumn = 5;
constexpr int kStartColumn = 6;
constexpr int kArrivedColumn = 7;

// Created on first use and empty until SetRunner is called; an empty runner makes RunAgain return
// false.
TfrmMySearchRecord::TRunner& Runner()
{
    static TfrmMySearchRecord::TRunner runner;
    return runner;
}

}  // namespace

TfrmMySearchRecord::TfrmMySearchRecord(QWidget* parent) : TServerDialog(parent)
{
    setWindowTitle(QStringLiteral("搜索记录"));
    ListGrid = ProfileGrid::Make(this,
                                 {QStringLiteral("查询页面"), QStringLiteral("出发地->到达地"),
                                  QStringLiteral("是否保存"), QStringLiteral("添加时间")},
                                 {110, 424, 98, 185}, 4);
    ProfileGrid::OnOpen(ListGrid, [this](int row) { RunAgain(row); });
    BtnDelete = new QPushButton(QStringLiteral("删除"), this);
    BtnDelete->setObjectName(QStringLiteral("BtnDelete"));
    BtnSave = new QPushButton(QStringLiteral("保存"), this);
    BtnSave->setObjectName(QStringLiteral("BtnSave"));
    // With autoDefault off, neither button becomes the dialog's default, so Enter is not taken by
    // a button.
    for (QPushButton* button : {BtnDelete, BtnSave}) button->setAutoDefault(false);
    connect(BtnDelete, &QPushButton::clicked, this, [this] { BtnDeleteClick(); });
    connect(BtnSave, &QPushButton::clicked, this, [this] { BtnSaveClick(); });

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnDelete);
    buttons->addWidget(BtnSave);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ListGrid, 1);
    layout->addLayout(buttons);
    resize(860, 340);
}

void TfrmMySearchRecord::FormShow()
{
    UserId = QString::fromStdString(SessionUserId);
    // There is no pager here; the query alone decides how many records are listed.
    ShowOrderInfoList();
}

void TfrmMySearchRecord::ShowOrderInfoList()
{
    const auto records = QueryCacheTable(RecordQueries::SearchRecordQuery(UserId.toStdString()));
    if (!records) {
        ProfileGrid::Clear(ListGrid);
        return;
    }
    ProfileGrid::SetRows(ListGrid, records->RowCount());
    for (records->First(); !records->Eof(); records->Next()) {
        const int row = records->RecNo();
        ProfileGrid::SetCell(ListGrid, row, 0,
                             RecordQueries::SearchPageText(records->FieldByName("SearchPage")));
        ProfileGrid::SetCell(
            ListGrid, row, 1,
            RecordQueries::RouteText(records->FieldByName("StartArea"), records->FieldByName("ArrivedArea")));
        ProfileGrid::SetCell(ListGrid, row, 2,
                             RecordQueries::SaveStateText(records->FieldByName("SaveState")));
        ProfileGrid::SetCell(ListGrid, row, 3,
                             QString::fromStdString(TrimText(records->FieldByName("AddTime"))));
        ProfileGrid::SetCell(ListGrid, row, kSearchRecordIdColumn,
                             QString::fromStdString(TrimText(records->FieldByName("ID"))));
        // Trimmed raw values for RunAgain, kept apart from the formatted text shown in the first
        // three cells.
        const std::pair<int, const char*> asked[] = {
            {kPageColumn, "SearchPage"}, {kStartColumn, "StartArea"}, {kArrivedColumn, "ArrivedArea"}};
        for (const auto& [column, field] : asked)
            ProfileGrid::SetCell(ListGrid, row, column,
                                 QString::fromStdString(TrimText(records->FieldByName(field))));
    }
}

void TfrmMySearchRecord::BtnDeleteClick()
{
    const QString id = ProfileGrid::SelectedCell(ListGrid, kSearchRecordIdColumn);
    if (!id.isEmpty() && ExecCacheSql(RecordQueries::SearchRecordDelete(id.toStdString())) == "1")
        AppMessage::Show(this, QStringLiteral("删除成功！"));
    ShowOrderInfoList();
}

void TfrmMySearchRecord::BtnSaveClick()
{
    const QString id = ProfileGrid::SelectedCell(ListGrid, kSearchRecordIdColumn);
    // Keeping updates the record through SearchRecordKeep; the reload then shows the save state
    // the cache now holds.
    if (!id.isEmpty() && ExecCacheSql(RecordQueries::SearchRecordKeep(id.toStdString())) == "1")
        AppMessage::Show(this, QStringLiteral("保存成功！"));
    ShowOrderInfoList();
}

void TfrmMySearchRecord::SetRunner(TRunner runner)
{
    // Replaces the runner for every window; an empty function turns running a search off.
    Runner() = std::move(runner);
}

bool TfrmMySearchRecord::RunAgain(int row)
{
    const QString page = ProfileGrid::Cell(ListGrid, row, kPageColumn);
    // An empty page cell means the row holds no search; an empty runner means nothing is installed
    // to run one.
    if (page.isEmpty() || !Runner()) return false;
    // The runner is copied before the call, so it stays alive even if it calls SetRunner while it
    // runs.
    const TRunner runner = Runner();
    if (!runner(page, ProfileGrid::Cell(ListGrid, row, kStartColumn).toStdString(),
                ProfileGrid::Cell(ListGrid, row, kArrivedColumn).toStdString()))
        return false;
    // The result is in the main window's list, behind this one.
    accept();
    return true;
}
