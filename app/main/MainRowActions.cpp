/*
 * Carries out the toolbar's actions on the grid's selected row: it opens the message composer
 * addressed to the row's publisher, or it stores the row as a favourite. Both actions first go
 * through InformationRow, which shows the given prompt and yields -1 when no row is selected or
 * the selected row has an empty id. OnContacted, when set, receives the row's kind code and id
 * after the composer is opened, or after a favourite add whose result is not Failed.
 */
#include "MainRowActions.h"

#include "AppMessage.h"
#include "CacheDb.h"
#include "DataHelpers.h"
#include "DataModuleCell.h"
#include "Favourites.h"
#include "MainListGrid.h"
#include "MainListQueries.h"
#include "Settings.h"
#include "WindowOpeners.h"

namespace {

// Gives the word for a kind code, used as the favourite's title when the row's title cell is
// empty; any other code gives an empty string.
QString KindWord(const QString& kindCode)
{
    if (kindCode == QLatin1String("1")) return QStringLiteral("货源");
    if (kindCode == QLatin1String("2")) return QStringLiteral("车源");
    if (kindCode == QLatin1String("3")) return QStringLiteral("专线");
    return {};
}

}  // namespace

TMainRowActions::TMainRowActions(const TMainListGrid& grid, QWidget* owner, TClock now)
    : m_grid(grid), m_owner(owner), m_now(std::move(now))
{
}

int TMainRowActions::InformationRow(const QString& prompt) const
{
    const int row = m_grid.SelectedRow();
    // A selected row whose id cell is empty is refused exactly as if nothing were selected.
    if (row >= 0 && !m_grid.Cell(row, ListColumn::Id).isEmpty()) return row;
    AppMessage::Show(m_owner, prompt);
    return -1;
}

void TMainRowActions::SendComposer(const QString& sendMode)
{
    const int row = InformationRow(QStringLiteral("提示:当前选中行没有数据可操作"));
    if (row < 0) return;
    const QString id = m_grid.Cell(row, ListColumn::Id);
    // The key is built from the row's own values, so a "-" inside a title cannot shift them.
    const QString kind = m_grid.Cell(row, ListColumn::KindCode);
    const QString publisher = m_grid.Cell(row, ListColumn::UserId).trimmed();
    // Without both values the InfoKey "kind-publisher" cannot be built, so the case is only logged
    // with the row's id and no window opens.
    if (kind.isEmpty() || publisher.isEmpty()) {
        WriteTextLog(DateTimeText() + ":获取当前行数据有错" + id.toStdString());
        return;
    }
    if (OnContacted) OnContacted(kind, id);
    WindowOpeners::Open(QStringLiteral("TFrmSMSDataInfo"), m_owner,
                        {{QStringLiteral("InfoKey"), kind + QLatin1Char('-') + publisher},
                         {QStringLiteral("InforId"), id},
                         {QStringLiteral("SendMode"), sendMode}});
}

void TMainRowActions::AddFavourite()
{
    const int row = InformationRow(QStringLiteral("提示:当前选中行没有数据可收藏"));
    if (row < 0) return;
    const QString id = m_grid.Cell(row, ListColumn::Id);
    const QString kind = m_grid.Cell(row, ListColumn::KindCode);
    QString title = m_grid.Cell(row, ListColumn::Title);
    if (title.isEmpty()) title = KindWord(kind);
    const std::string address = Favourites::PageAddress(kind, AppSettings().MainSite, id).toStdString();

    if (!AppMessage::Confirm(m_owner, QStringLiteral("确认要收藏该条记录吗？"), QStringLiteral("提示")))
        return;

    const Favourites::TAddResult result =
        Favourites::Add(title.toStdString(), SessionUserId, address, DateTimeText(m_now()));
    // Any result but Failed counts as contact; the result's own text is shown in every case.
    if (result != Favourites::TAddResult::Failed && OnContacted) OnContacted(kind, id);
    AppMessage::Show(m_owner, Favourites::ResultText(result));
}
