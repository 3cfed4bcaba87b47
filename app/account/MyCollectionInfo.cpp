/*
 * Lists the entries the logged-in user collected, from the local cache, in pages; the selected one
 * can be deleted and any row opens its entry's detail view. FormShow takes the session id and
 * resets the pager before ShowList; the pager and the delete button both run ShowList again. Each
 * stored address is parsed against the main site root into a kind label, an entry id and a kind
 * code. These go into cells past the two headed ones, where OpenRow and BtnDeleteClick read them
 * back.
 */
#include "MyCollectionInfo.h"

#include "AppMessage.h"
#include "CacheDb.h"
#include "DataModuleCell.h"
#include "EntryDetail.h"
#include "ProfileGrid.h"
#include "RecordQueries.h"
#include "Settings.h"
#include "VxMisc.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Cells past the two headed columns: ShowList writes them and OpenRow and BtnDeleteClick read
// them, so the numbers must agree in all three places.
constexpr int kIdColumn = 2;
constexpr int kUrlColumn = 3;
constexpr int kInfoIdColumn = 4;
constexpr int kKindColumn = 5;  // the main list's kind code

}  // namespace

TfrmMyCollectionInfo::TfrmMyCollectionInfo(QWidget* parent) : TServerDialog(parent)
{
    setWindowTitle(QStringLiteral("我的收藏"));
    // The root is read once, at construction; a later change to the setting is not seen by an open
    // window.
    SiteRoot = AppSettings().MainSite;
    ListGrid =
        ProfileGrid::Make(this, {QStringLiteral("名称页面"), QStringLiteral("收藏时间")}, {623, 147}, 4);
    BtnDelete = new QPushButton(QStringLiteral("删除"), this);
    BtnDelete->setObjectName(QStringLiteral("BtnDelete"));
    BtnDelete->setAutoDefault(false);
    connect(BtnDelete, &QPushButton::clicked, this, [this] { BtnDeleteClick(); });
    ProfileGrid::OnOpen(ListGrid, [this](int row) { OpenRow(row); });
    Pager = new TPager(this, ProfileGrid::PagerLook(), RecordQueries::kPageSize);
    Pager->OnMove = [this] { ShowList(); };

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(BtnDelete);
    bottom->addWidget(Pager, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(ListGrid, 1);
    layout->addLayout(bottom);
    resize(820, 480);
}

void TfrmMyCollectionInfo::FormShow()
{
    UserId = QString::fromStdString(SessionUserId);
    Pager->Reset();
    ShowList();
}

void TfrmMyCollectionInfo::ShowList()
{
    const std::string userId = UserId.toStdString();
    const int count = RecordQueries::CountOf(RecordQueries::CollectionCountQuery(userId));
    if (count <= 0) {
        ProfileGrid::Clear(ListGrid);
        Pager->Reset();
        return;
    }
    Pager->SetCount(count);
    const auto rows = QueryCacheTable(RecordQueries::CollectionPageQuery(userId, Pager->Offset()));
    if (!rows) {
        ProfileGrid::Clear(ListGrid);
        return;
    }
    ProfileGrid::SetRows(ListGrid, rows->RowCount());
    for (rows->First(); !rows->Eof(); rows->Next()) {
        const int row = rows->RecNo();
        const QString url = QString::fromStdString(rows->FieldByName("Url"));
        const RecordQueries::TCollectionAddress address =
            RecordQueries::ParseCollectionAddress(url, SiteRoot);
        // The grid's row count was set from RowCount before parsing, so an address that does not
        // parse leaves its row with no cells written in this pass.
        if (!address.valid) continue;
        ProfileGrid::SetCell(
            ListGrid, row, 0,
            address.kind + QStringLiteral("-->") + QString::fromStdString(rows->FieldByName("Title")));
        ProfileGrid::SetCell(ListGrid, row, 1,
                             QString::fromStdString(TrimText(rows->FieldByName("addTime"))));
        ProfileGrid::SetCell(ListGrid, row, kIdColumn, QString::fromStdString(rows->FieldByName("ID")));
        ProfileGrid::SetCell(ListGrid, row, kUrlColumn, url);
        ProfileGrid::SetCell(ListGrid, row, kInfoIdColumn, address.infoId);
        ProfileGrid::SetCell(ListGrid, row, kKindColumn, address.kindCode);
    }
}

bool TfrmMyCollectionInfo::OpenRow(int row)
{
    // Kind code and id are the cells ShowList stored; EntryDetail::Open decides what an empty or
    // unknown pair does.
    return EntryDetail::Open(window(), ProfileGrid::Cell(ListGrid, row, kKindColumn),
                             ProfileGrid::Cell(ListGrid, row, kInfoIdColumn));
}

void TfrmMyCollectionInfo::BtnDeleteClick()
{
    const QString id = ProfileGrid::SelectedCell(ListGrid, kIdColumn);
    // Success is judged only by ExecCacheSql returning "1"; any other result shows nothing. The
    // list is rebuilt in every case, also when no row was selected.
    if (!id.isEmpty() && ExecCacheSql(RecordQueries::CollectionDelete(id.toStdString())) == "1")
        AppMessage::Show(this, QStringLiteral("删除成功！"));
    ShowList();
}
