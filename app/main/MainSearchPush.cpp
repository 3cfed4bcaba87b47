// TMainForm: searches, pushed information, the area tree, the toolbar and the row actions.
#include "main.h"

#include "AppMessage.h"
#include "CacheDb.h"
#include "CacheInsert.h"
#include "DataHelpers.h"
#include "DataModuleCell.h"
#include "MainListQueries.h"
#include "PluginContract.h"
#include "RecordSet.h"
#include "Settings.h"
#include "SqlText.h"
#include "VxParcel.h"
#include "WindowOpeners.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QTableWidget>
#include <QTreeWidget>

namespace {

// Tree items keep their area id under this role; tvNavTreeDblClick reads it back.
constexpr int kAreaIdRole = Qt::UserRole;
constexpr int kWeekDays = 7;
// Type id of favourite rows in the cache's T_Activity table, used both to look for a duplicate and
// in the insert.
constexpr int kFavouriteTypeId = 192;
// Only this many leading characters of a refused pushed statement go into the log.
constexpr std::size_t kLoggedStatementChars = 200;

QString KindWord(const QString& kindCode)
{
    if (kindCode == QLatin1String("1")) return QStringLiteral("货源");
    if (kindCode == QLatin1String("2")) return QStringLiteral("车源");
    if (kindCode == QLatin1String("3")) return QStringLiteral("专线");
    return {};
}

}  // namespace

// ---- Search

void TMainForm::btnSourceSearchClick()
{
    // Search kind "1" (cargo) shows in list "2"; the two buttons below map "2" to "3" and "3" to
    // "4" the same way.
    Search(QStringLiteral("1"), QStringLiteral("2"));
}

void TMainForm::btnCarSourceSearchClick()
{
    Search(QStringLiteral("2"), QStringLiteral("3"));
}

void TMainForm::btnSpecialLineSearchClick()
{
    Search(QStringLiteral("3"), QStringLiteral("4"));
}

// The search is recorded only after the list has been bound, and only for a confirmed result with
// usable area ids.
void TMainForm::Search(const QString& dialogKind, const QString& listKind)
{
    const QString result =
        WindowOpeners::RunSearch(this, dialogKind, m_state.ScopeName, m_state.ScopeAreaIds);
    if (result.isEmpty()) return;
    const std::vector<std::string> pieces = SplitString(result.toStdString(), "-");
    // Fewer than four pieces, or a fourth piece other than "1", means the dialog was closed
    // without searching.
    if (pieces.size() < 4 || pieces[3] != "1") return;

    const auto filter = MainListQueries::SearchAreaFilter(pieces[1], pieces[2]);
    if (!filter) {
        WriteTextLog(DateTimeText() + ":搜索的地区编号无效：" + pieces[1] + "-" + pieces[2]);
        return;
    }
    // m_state.Filter keeps only the area part; the server call below gets that filter with the
    // week condition appended.
    m_state.Filter = QString::fromStdString(*filter);
    m_state.ResetPaging();
    m_state.InfoType = listKind;

    // A missing fifth piece counts as server scope: "1-12-34-1" goes to the server, and only
    // "...-0" stays in the cache.
    const std::string scope = pieces.size() > 4 ? pieces[4] : std::string();
    if (scope != "0") {
        m_state.ServerMode = QStringLiteral("1");
        const std::string weekAgo = DateTimeText(Now().addDays(-kWeekDays));
        BindDataInfo_server(
            m_state.InfoType,
            m_state.Filter + QString::fromStdString(MainListQueries::WeekScopeCondition(weekAgo)));
    } else {
        m_state.ServerMode = QStringLiteral("0");
        BindDataInfo(m_state.InfoType, m_state.Filter);
    }
    AddSearchRecord(dialogKind.toStdString(), pieces[1], pieces[2], std::string(), std::string(),
                    SessionUserId);
}

// ---- Pushed information

void TMainForm::msgrcvr1PluginMessage(const TVxParcel& MsgParcel)
{
    // A statement the builder refuses is logged in shortened form; the rows of the same message
    // are still handled after it.
    const std::string deletion = MsgParcel.GetCodePageString(PluginContract::kItemGetDelStrSql);
    if (!deletion.empty()) {
        // Only the removal of one entry by its key is run on the cache, rebuilt from its parts.
        if (const auto statement = MainListQueries::PushedCacheDeleteSql(deletion))
            ExecCacheSql(*statement);
        else
            WriteTextLog(DateTimeText() + ":推送的缓存语句未执行：" +
                         deletion.substr(0, kLoggedStatementChars));
    }

    // The body names the kind ("1", "2", "3"); without it no rows are stored or shown, although a
    // deletion above has already run.
    const std::string kind = MsgParcel.GetCodePageString(PluginContract::kItemMessageBody);
    if (kind.empty()) return;
    TRecordSet stored;
    TRecordSet shown;
    const TRecordSetLimits limits = TRecordSetLimits::Push();
    // The same item is decoded into two record sets under the push limits: stored goes to the
    // cache and shown goes to the grid, each with its own cursor.
    const bool hasStored = MsgParcel.GetDataSet(PluginContract::kItemCustomerList, stored, limits);
    const bool hasShown = MsgParcel.GetDataSet(PluginContract::kItemCustomerList, shown, limits);
    // An item that exists but does not decode is logged and dropped; neither the cache nor the
    // grid then receives rows.
    if (!hasStored && MsgParcel.ItemExists(PluginContract::kItemCustomerList))
        WriteTextLog(DateTimeText() + ":推送的记录集过大或无效，已丢弃");

    // The guard watches the window across the cache update, whose callback runs processEvents; if
    // the window is closed meanwhile, self becomes null and no widget is touched.
    QPointer<TMainForm> self(this);
    if (hasStored)
        ExcuteUpdateSqliteDb(kind, stored, SessionUserId, [] { QCoreApplication::processEvents(); });
    if (!self || !hasShown) return;

    const QString pushed = QString::fromStdString(kind);
    // Rows reach the grid only when they match the chosen radio button: all-info takes kinds "1"
    // and "2" but not "3", and each other button takes only its own kind.
    if (rbAllInfo->isChecked()) {
        if (pushed == QLatin1String("1")) GridAddNewSource(shown);
        if (pushed == QLatin1String("2")) GridAddNewCar(shown);
    } else if (rbSourceInfo->isChecked() && pushed == QLatin1String("1")) {
        GridAddNewSource(shown);
    } else if (rbCarInfo->isChecked() && pushed == QLatin1String("2")) {
        GridAddNewCar(shown);
    } else if (rbSpecialInfo->isChecked() && pushed == QLatin1String("3")) {
        GridAddNewSpecial(shown);
    }
}

void TMainForm::GridAddNewSource(TRecordSet& records)
{
    GridAddNew(QStringLiteral("1"), records);
}

void TMainForm::GridAddNewCar(TRecordSet& records)
{
    GridAddNew(QStringLiteral("2"), records);
}

void TMainForm::GridAddNewSpecial(TRecordSet& records)
{
    GridAddNew(QStringLiteral("3"), records);
}

// New rows go to the top. count blank rows are inserted at 0, then the record set is written from
// row 0 down. Example: 2 records over 5 rows give 7 rows, with records 1 and 2 in rows 0 and 1.
void TMainForm::GridAddNew(const QString& kind, TRecordSet& records)
{
    // An empty set leaves the grid, and its empty-list note, unchanged.
    if (records.IsEmpty()) return;
    // The note of an empty list gives way to the first rows.
    if (m_gridEmpty) {
        // Spans are cleared before the note's rows are dropped, so none remain over the new rows.
        ListGrid->clearSpans();
        ListGrid->setRowCount(0);
        m_gridEmpty = false;
        m_emptyNote.clear();
    }
    const int count = records.RowCount();
    for (int i = 0; i < count; ++i) ListGrid->insertRow(0);
    int gridRow = 0;
    for (records.First(); !records.Eof(); records.Next()) SetRow(gridRow++, PushedListRow(kind, records));
}

// ---- Area tree

void TMainForm::ShowProvinces()
{
    // Rebuilds the tree from the cache: a root, one child per province and under each its cities,
    // each below the root keeping its ID under kAreaIdRole. A province whose cities query cannot
    // be built or returns nothing gets no children.
    tvNavTree->clear();
    auto* root = new QTreeWidgetItem(tvNavTree, {QStringLiteral("全国")});
    if (const auto provinces = QueryCacheTable(MainListQueries::ProvincesSql())) {
        for (provinces->First(); !provinces->Eof(); provinces->Next()) {
            auto* province =
                new QTreeWidgetItem(root, {QString::fromStdString(provinces->FieldByName("Province_city"))});
            const std::string id = provinces->FieldByName("ID");
            province->setData(0, kAreaIdRole, QString::fromStdString(id));
            const auto citiesSql = MainListQueries::CitiesSql(id);
            const auto cities = citiesSql ? QueryCacheTable(*citiesSql) : nullptr;
            for (int row = 0; cities && row < cities->RowCount(); ++row) {
                auto* city = new QTreeWidgetItem(
                    province, {QString::fromStdString(cities->Value(row, "Province_city"))});
                city->setData(0, kAreaIdRole, QString::fromStdString(cities->Value(row, "ID")));
            }
        }
    }
    root->setExpanded(true);
}

void TMainForm::tvNavTreeDblClick()
{
    QTreeWidgetItem* node = tvNavTree->currentItem();
    // A double click counts only on a current item that is also selected.
    if (!node || !node->isSelected()) return;
    const QString name = node->text(0);
    bsknlblTitle->setText(QStringLiteral("查询范围：") + name);
    m_state.ScopeName = name;

    // The root drops the area filter; its scope ids "0" are what later search dialogs are preset
    // with.
    if (!node->parent()) {
        node->setExpanded(true);
        m_state.Filter = QStringLiteral(" ");
        m_state.ScopeAreaIds = QStringLiteral("0");
    } else {
        // The node's own id: names repeat across the country (districts of different cities).
        std::string id = node->data(0, kAreaIdRole).toString().toStdString();
        // An item without a stored id falls back to a lookup by its name.
        if (id.empty()) id = std::to_string(GetAreaIdByName(name.toStdString()));
        const std::string children = GetChildAreaIds(id);
        // An area without sub-areas filters by itself.
        const std::string list = children.empty() ? id : id + "," + children;
        // Example: id "12" with children "34,56" gives "12,34,56". If DepartureFilter rejects the
        // list, the scope ids and filter keep their former values, while the title and scope name
        // still change and the list is bound again.
        if (const auto filter = MainListQueries::DepartureFilter(list)) {
            m_state.ScopeAreaIds = QString::fromStdString(list);
            m_state.Filter = QString::fromStdString(*filter);
        }
    }
    // Every tree choice switches to the cache and restarts paging before binding.
    m_state.ServerMode = QStringLiteral("0");
    m_state.ResetPaging();
    BindDataInfo(m_state.InfoType, m_state.Filter);
}

// ---- Toolbar

void TMainForm::btnGeneralMessageClick()
{
    // Shows list "1" from the cache with no filter; the scope name and area ids stay as they are.
    m_state.InfoType = QStringLiteral("1");
    m_state.ResetPaging();
    m_state.ServerMode = QStringLiteral("0");
    m_state.Filter.clear();
    BindDataInfo(QStringLiteral("1"), QString());
}

void TMainForm::btnReleaseSourceClick()
{
    WindowOpeners::Open(QStringLiteral("TEditSourceform"), this,
                        {{QStringLiteral("RecordId"), QStringLiteral("0")}});
}

void TMainForm::btnReleaseCheYuanClick()
{
    WindowOpeners::Open(QStringLiteral("TEditCarform"), this,
                        {{QStringLiteral("RecordId"), QStringLiteral("0")}});
}

void TMainForm::btnReleaseSpecialLineClick()
{
    WindowOpeners::Open(QStringLiteral("TEditSpecialform"), this,
                        {{QStringLiteral("RecordId"), QStringLiteral("0")}});
}

// ---- Row actions

int TMainForm::SelectedRow() const
{
    // The lowest selected row on screen is the largest selected index: rows 2 and 5 give 5, and no
    // selection gives -1.
    int lowest = -1;
    for (const QModelIndex& index : ListGrid->selectionModel()->selectedRows())
        lowest = std::max(lowest, index.row());
    return lowest;
}

void TMainForm::btnMobileSMS1Click()
{
    SendComposer(QStringLiteral("1"));
}

void TMainForm::btnSizeSMS1Click()
{
    SendComposer(QStringLiteral("2"));
}

void TMainForm::SendComposer(const QString& sendMode)
{
    const int row = SelectedRow();
    // A row with an empty id is refused exactly as if nothing were selected.
    const QString id = row < 0 ? QString() : GridCell(row, ListColumn::Id);
    if (id.isEmpty()) {
        AppMessage::Show(this, QStringLiteral("提示:当前选中行没有数据可操作"));
        return;
    }
    // The key is built from the row's own values, so a "-" inside a title cannot shift them.
    const QString kind = GridCell(row, ListColumn::KindCode);
    const QString publisher = GridCell(row, ListColumn::UserId).trimmed();
    if (kind.isEmpty() || publisher.isEmpty()) {
        WriteTextLog(DateTimeText() + ":获取当前行数据有错" + id.toStdString());
        return;
    }
    // InfoKey joins kind and publisher, e.g. "1-1001" for a cargo entry by user 1001.
    WindowOpeners::Open(QStringLiteral("TFrmSMSDataInfo"), this,
                        {{QStringLiteral("InfoKey"), kind + QLatin1Char('-') + publisher},
                         {QStringLiteral("InforId"), id},
                         {QStringLiteral("SendMode"), sendMode}});
}

void TMainForm::btnBox1Click()
{
    const int row = SelectedRow();
    const QString id = row < 0 ? QString() : GridCell(row, ListColumn::Id);
    if (id.isEmpty()) {
        AppMessage::Show(this, QStringLiteral("提示:当前选中行没有数据可收藏"));
        return;
    }
    const QString kind = GridCell(row, ListColumn::KindCode);
    QString title = GridCell(row, ListColumn::Title);
    if (title.isEmpty()) title = KindWord(kind);
    // Any kind other than "1" or "2" gets the special-line path; kind "2" with id "88" gives
    // MainSite followed by "cy/cyxq-88.html".
    const QString path = kind == QLatin1String("1")   ? QStringLiteral("hy/hyxq-")
                         : kind == QLatin1String("2") ? QStringLiteral("cy/cyxq-")
                                                      : QStringLiteral("zx/zxxq-");
    const std::string address = (AppSettings().MainSite + path + id + QStringLiteral(".html")).toStdString();

    if (!AppMessage::Confirm(this, QStringLiteral("确认要收藏该条记录吗？"), QStringLiteral("提示"))) return;

    // The user id goes into the insert unquoted, so it must be numeric; otherwise the add fails
    // before any cache access.
    const auto uid = SqlNumber(SessionUserId);
    if (!uid) {
        AppMessage::Show(this, QStringLiteral("收藏失败！"));
        return;
    }
    // Any result from the lookup for this type, user and address counts as already stored, so a
    // user keeps each address once.
    if (QueryCacheTable("SELECT * FROM [T_Activity] WHERE TypeID=" + std::to_string(kFavouriteTypeId) +
                        " AND Uid=" + SqlQuote(SessionUserId) + " and url=" + SqlQuote(address))) {
        AppMessage::Show(this, QStringLiteral("该信息已经收藏！"));
        return;
    }
    const std::string insert =
        "INSERT INTO [T_Activity]([Title],[Contents],[Uid],[AddTime],[TypeID],[Url],[isRed]) VALUES(" +
        SqlQuote(title.toStdString()) + ",''," + *uid + "," + SqlDateTimeExpr(DateTimeText(Now())) + "," +
        std::to_string(kFavouriteTypeId) + "," + SqlQuote(address) + ",0)";
    // A reply of "1" from ExecCacheSql counts as stored; any other reply shows failure.
    AppMessage::Show(
        this, ExecCacheSql(insert) == "1" ? QStringLiteral("收藏成功！") : QStringLiteral("收藏失败！"));
}
