#pragma once
// TMainSearch: the three search commands of the main window ("货源搜索", "车源搜索", "专线搜索").
// Runs the search dialog preset with the tree's departure area, shows what it found in the lists
// (from the local cache, or from the server for the one-week scope) and records the search in the
// cache. User-interface thread only.
#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>
#include <string>

class QWidget;
class TMainLists;

// What a confirmed search dialog chose; from its result "kind-departureIds-arrivalIds-confirmed-
// scope". Nothing when the dialog was closed without searching.
struct TSearchChoice {
    std::string StartIds;
    std::string ArrivedIds;
    bool ServerScope = true;  // scope "0" stays in the local cache; any other (or none) asks the server
};
std::optional<TSearchChoice> ParseSearchResult(const QString& result);

class TMainSearch {
public:
    using TClock = std::function<QDateTime()>;

    // owner: the window the dialog is shown over. Both must outlive this object.
    TMainSearch(TMainLists& lists, QWidget* owner, TClock now);

    // dialogKind "1" cargo, "2" vehicle, "3" special line; listKind the list it shows ("2".."4").
    void Run(const QString& dialogKind, const QString& listKind);
    // A recorded search shown again as the dialog's would be (not recorded once more); false
    // when the kind or the area ids are unusable.
    bool Rerun(const QString& dialogKind, const std::string& startIds, const std::string& arrivedIds);

private:
    // Shows what the choice finds in the list listKind; false (logged) for unusable area ids.
    bool Show(const QString& listKind, const TSearchChoice& choice);

    TMainLists& m_lists;
    QWidget* m_owner;
    TClock m_now;
};
