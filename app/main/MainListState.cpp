/*
 * Holds the paging, ordering and push arithmetic behind the main list, apart from any widget.
 * MovePage turns a paging button into a new CurrentPage and the action the window takes next.
 * SortAfterClick and SortColumnOf map header columns to list orders through one shared table. A
 * push is first taken apart by PushedChange into removed keys and pushed rows; DeletedKeys and
 * MergePushedRows then read its gone set and its entries to decide which shown rows are replaced
 * in place, which leave and which are new.
 */
#include "MainListState.h"

#include "RecordSet.h"

#include <algorithm>
#include <deque>
#include <iterator>
#include <map>

// Sets the local numbering (page 1) whatever the mode; a server result sets CurrentPage to 0
// itself when it opens.
void TMainListState::ResetPaging()
{
    PageSize = kPageSize;
    PageCount = 0;
    RecordCount = 0;
    CurrentPage = 1;
}

TPageAction MovePage(TMainListState& state, TPageMove move)
{
    if (state.InServerMode()) {
        // Without an open result there is no page to fetch.
        if (state.PageCount <= 0) return TPageAction::None;
        // Server pages run from 0 to PageCount - 1. Example: with PageCount 3 and CurrentPage 2,
        // Next stays on 2, and Previous on page 0 stays on 0; both still ask the server for that
        // page again.
        const int last = state.PageCount - 1;
        switch (move) {
            case TPageMove::First:
                state.CurrentPage = 0;
                break;
            case TPageMove::Previous:
                state.CurrentPage = state.CurrentPage > 0 ? state.CurrentPage - 1 : 0;
                break;
            case TPageMove::Next:
                state.CurrentPage = state.CurrentPage + 1 >= state.PageCount ? last : state.CurrentPage + 1;
                break;
            case TPageMove::Last:
                state.CurrentPage = last;
                break;
        }
        if (state.CurrentPage < 0) state.CurrentPage = 0;
        return TPageAction::FetchServer;
    }
    // Local pages are moved by StepPage; only a move it reports as done asks for the list to be
    // shown again.
    return StepPage(state.CurrentPage, state.PageCount, move) ? TPageAction::Rebind : TPageAction::None;
}

namespace {

using MainListQueries::TListSortKey;

// The shown column each order belongs to.
constexpr std::pair<int, TListSortKey> kSortColumns[] = {
    {ListColumn::Kind, TListSortKey::Kind},       {ListColumn::Start, TListSortKey::Start},
    {ListColumn::Arrived, TListSortKey::Arrived}, {ListColumn::Note, TListSortKey::Note},
    {ListColumn::AddTime, TListSortKey::AddTime},
};

}  // namespace

// Any column outside kSortColumns gives nothing, and the caller keeps its current order.
std::optional<MainListQueries::TListSort> SortAfterClick(const MainListQueries::TListSort& current,
                                                         int column)
{
    const auto found = std::find_if(std::begin(kSortColumns), std::end(kSortColumns),
                                    [column](const auto& entry) { return entry.first == column; });
    if (found == std::end(kSortColumns)) return std::nullopt;
    if (current.key == found->second) return MainListQueries::TListSort{current.key, !current.descending};
    // A newly chosen column starts descending only for the time. Example: from {AddTime,
    // descending}, a click on Start gives {Start, ascending}, and a second click gives {Start,
    // descending}.
    return MainListQueries::TListSort{found->second, found->second == TListSortKey::AddTime};
}

int SortColumnOf(const MainListQueries::TListSort& sort)
{
    const auto found = std::find_if(std::begin(kSortColumns), std::end(kSortColumns),
                                    [&sort](const auto& entry) { return entry.second == sort.key; });
    return found == std::end(kSortColumns) ? ListColumn::AddTime : found->first;
}

// Without `rows` the change carries only the removals. The cursor of `rows` is moved from First to
// Eof. A pushed row whose Id text is not a whole number is dropped.
TPushedChange PushedChange(const QString& kind, const std::vector<qint64>& removed, TRecordSet* rows)
{
    TPushedChange change;
    change.kind = kind;
    change.gone.insert(removed.begin(), removed.end());
    if (!rows) return change;
    for (rows->First(); !rows->Eof(); rows->Next()) {
        TPushedEntry entry;
        entry.row = PushedListRow(kind, *rows);
        bool ok = false;
        entry.key = entry.row[ListColumn::Id].toLongLong(&ok);
        if (ok) change.entries.push_back(std::move(entry));
    }
    return change;
}

// Counts the pushed keys that were not removed (new keys) and lets each stand for one removed key,
// taken in `removedInOrder`. Example: removed [5, 6, 7] and pushed [6, 9]: 9 is the one new key
// and takes 5, 6 came back under its own key, so only 7 is returned.
std::vector<qint64> DeletedKeys(const TPushedChange& change, const std::vector<qint64>& removedInOrder)
{
    std::set<qint64> back;
    for (const TPushedEntry& entry : change.entries) back.insert(entry.key);
    std::size_t newKeys = 0;
    for (const qint64 key : back)
        if (!change.gone.count(key)) ++newKeys;
    std::vector<qint64> deleted;
    for (const qint64 key : removedInOrder) {
        if (back.count(key)) continue;
        if (newKeys > 0) {
            --newKeys;
            continue;
        }
        deleted.push_back(key);
    }
    return deleted;
}

TMergedRows MergePushedRows(const std::vector<TListRow>& shown, const TPushedChange& change, bool onTop,
                            int pageSize)
{
    // sameKey holds the versions that replace a row under their own key; versions holds the rest
    // in push order, to be handed to removed rows one by one.
    std::map<qint64, const TPushedEntry*> sameKey;
    std::deque<const TPushedEntry*> versions;
    for (const TPushedEntry& entry : change.entries) {
        if (change.gone.count(entry.key))
            sameKey[entry.key] = &entry;
        else
            versions.push_back(&entry);
    }
    std::set<qint64> shownKeys;
    for (const TListRow& row : shown)
        if (row[ListColumn::KindCode] == change.kind) shownKeys.insert(row[ListColumn::Id].toLongLong());
    // A pushed row the list shows already under its key replaces it like an update.
    for (auto it = versions.begin(); it != versions.end();) {
        if (shownKeys.count((*it)->key)) {
            sameKey[(*it)->key] = *it;
            it = versions.erase(it);
        } else {
            ++it;
        }
    }

    // A version in sameKey whose row is not on this page is neither placed nor counted as added.
    TMergedRows merged;
    for (const TListRow& row : shown) {
        const qint64 key = row[ListColumn::Id].toLongLong();
        if (row[ListColumn::KindCode] != change.kind || (!change.gone.count(key) && !sameKey.count(key))) {
            merged.rows.push_back(row);
            continue;
        }
        // A removed row takes its own-key version if there is one, otherwise the next unused
        // version in push order. A version the filter rejects, or no version at all, drops the row
        // and counts it in removed.
        const TPushedEntry* version = nullptr;
        if (const auto found = sameKey.find(key); found != sameKey.end()) {
            version = found->second;
        } else if (!versions.empty()) {
            version = versions.front();
            versions.pop_front();
        }
        if (version && version->matches) {
            merged.rows.push_back(version->row);
        } else {
            ++merged.removed;
        }
    }
    // Versions left unused are new entries; they are counted in added even when they are not put
    // on the page.
    std::vector<TListRow> added;
    for (const TPushedEntry* entry : versions)
        if (entry->matches) added.push_back(entry->row);
    merged.added = static_cast<int>(added.size());
    if (onTop) {
        // Newest first by the AddTime text; stable_sort keeps push order between equal times.
        std::stable_sort(added.begin(), added.end(), [](const TListRow& a, const TListRow& b) {
            return a[ListColumn::AddTime] > b[ListColumn::AddTime];
        });
        merged.rows.insert(merged.rows.begin(), added.begin(), added.end());
    }
    // New rows put on top can push the page past pageSize; rows beyond it are cut.
    if (pageSize > 0 && static_cast<int>(merged.rows.size()) > pageSize)
        merged.rows.resize(static_cast<std::size_t>(pageSize));
    return merged;
}
