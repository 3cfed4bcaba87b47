/*
 * Turns a search dialog's result into a list filter and shows it through TMainLists. Run goes
 * dialog, then ParseSearchResult, then Show, and only then records the search in the cache. Rerun
 * builds the choice from stored area ids and skips both the dialog and the record. Show rejects
 * area ids that yield no filter; for the server scope it adds a time condition that starts seven
 * days before the injected clock's time.
 */
#include "MainSearch.h"

#include "CacheDb.h"
#include "DataHelpers.h"
#include "DataModuleCell.h"
#include "MainListQueries.h"
#include "MainLists.h"
#include "WindowOpeners.h"

namespace {

constexpr int kWeekDays = 7;

}  // namespace

std::optional<TSearchChoice> ParseSearchResult(const QString& result)
{
    if (result.isEmpty()) return std::nullopt;
    const std::vector<std::string> pieces = SplitString(result.toStdString(), "-");
    // Example: "1-12-34-1" gives departure "12", arrival "34" and the server scope; "1-12-34-1-0"
    // stays in the cache. A fourth piece other than "1", or fewer than four pieces, means the
    // dialog was not confirmed.
    if (pieces.size() < 4 || pieces[3] != "1") return std::nullopt;
    TSearchChoice choice;
    choice.StartIds = pieces[1];
    choice.ArrivedIds = pieces[2];
    choice.ServerScope = !(pieces.size() > 4 && pieces[4] == "0");
    return choice;
}

TMainSearch::TMainSearch(TMainLists& lists, QWidget* owner, TClock now)
    : m_lists(lists), m_owner(owner), m_now(std::move(now))
{
}

void TMainSearch::Run(const QString& dialogKind, const QString& listKind)
{
    const TMainListState& state = m_lists.State();
    const auto choice =
        ParseSearchResult(WindowOpeners::RunSearch(m_owner, dialogKind, state.ScopeName, state.ScopeAreaIds));
    if (!choice || !Show(listKind, *choice)) return;
    AddSearchRecord(dialogKind.toStdString(), choice->StartIds, choice->ArrivedIds, std::string(),
                    std::string(), SessionUserId);
}

bool TMainSearch::Rerun(const QString& dialogKind, const std::string& startIds, const std::string& arrivedIds)
{
    // The dialog kinds "1".."3" show in the lists "2".."4".
    bool number = false;
    // " 2 " is trimmed to 2 and shows in list "3"; "4" or a non-number returns false before the
    // lists are touched.
    const int kind = dialogKind.trimmed().toInt(&number);
    if (!number || kind < 1 || kind > 3) return false;
    TSearchChoice choice;
    choice.StartIds = startIds;
    choice.ArrivedIds = arrivedIds;
    // The record keeps no scope: the cache answers at once and also without a connection.
    choice.ServerScope = false;
    return Show(QString::number(kind + 1), choice);
}

bool TMainSearch::Show(const QString& listKind, const TSearchChoice& choice)
{
    const auto filter = MainListQueries::SearchAreaFilter(choice.StartIds, choice.ArrivedIds);
    if (!filter) {
        WriteTextLog(DateTimeText() + ":搜索的地区编号无效：" + choice.StartIds + "-" + choice.ArrivedIds);
        return false;
    }
    std::optional<QString> serverScope;
    if (choice.ServerScope) {
        const std::string weekAgo = DateTimeText(m_now().addDays(-kWeekDays));
        serverScope = QString::fromStdString(MainListQueries::WeekScopeCondition(weekAgo));
    }
    // A null serverScope tells the lists to answer from the cache; a set one carries the week
    // condition for the server.
    m_lists.ShowSearchResult(listKind, QString::fromStdString(*filter), serverScope);
    return true;
}
