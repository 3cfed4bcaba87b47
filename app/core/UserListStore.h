#pragma once
// TUserListStore: what the information lists remember for one user across runs: the entries he
// has already contacted (an SMS or site message composed, a favourite stored, a detail opened from
// the main window) and his view options. Kept in <program directory>/UserLists.ini (owner-only),
// one section per user; entries are keys "kind-id" ("1" cargo, "2" vehicle, "3" special line)
// with the day of contact, and marks older than kKeepDays are dropped when the store opens (the
// lists never show entries that old). User-interface thread only.
#include "IniProfile.h"

#include <QDate>
#include <QSet>
#include <QString>

class TUserListStore {
public:
    static constexpr const char* kFileName = "UserLists.ini";
    static constexpr int kKeepDays = 8;

    // userId: the logged-in user (empty: a local section shared by runs without a login).
    TUserListStore(const QString& programDir, const QString& userId, const QDate& today);

    bool Contacted(const QString& kind, const QString& id) const;
    // Remembers the entry at once; false when the file could not be written.
    bool MarkContacted(const QString& kind, const QString& id, const QDate& today);

    // Whether alike entries show as one row; on unless the user turned it off.
    bool CollapseDuplicates() const;
    bool SetCollapseDuplicates(bool on);

private:
    static QString Key(const QString& kind, const QString& id);

    IniProfile m_profile;
    QString m_contactedSection;
    QString m_viewSection;
    QSet<QString> m_contacted;
};
