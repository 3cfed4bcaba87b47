/*
 * Keeps per-user contact marks and view options in an owner-only INI file. The constructor loads
 * the user's recent marks into a set and prunes stale ones from the file. Contacted then reads
 * only the set, while the other methods write through to the file.
 */
#include "UserListStore.h"

#include <QDir>

namespace {

const QString kDateFormat = QStringLiteral("yyyy-MM-dd");
const QString kCollapseKey = QStringLiteral("CollapseDuplicates");

}  // namespace

TUserListStore::TUserListStore(const QString& programDir, const QString& userId, const QDate& today)
    : m_profile(QDir(programDir).filePath(QLatin1String(kFileName)), IniProfile::Create::OwnerOnly)
{
    // A blank id falls back to the "local" section, and " bob " and "bob" share one section.
    const QString user = userId.trimmed().isEmpty() ? QStringLiteral("local") : userId.trimmed();
    m_contactedSection = QStringLiteral("Contacted.") + user;
    m_viewSection = QStringLiteral("View.") + user;
    const QDate oldest = today.addDays(-kKeepDays);
    for (const QString& key : m_profile.ReadSection(m_contactedSection)) {
        const QDate day =
            QDate::fromString(m_profile.ReadString(m_contactedSection, key, QString()), kDateFormat);
        // With kKeepDays 8, a mark dated eight days back still counts. One dated nine days back,
        // or one whose value is not a yyyy-MM-dd date, is deleted from the file.
        if (day.isValid() && day >= oldest)
            m_contacted.insert(key);
        else
            m_profile.DeleteKey(m_contactedSection, key);
    }
}

QString TUserListStore::Key(const QString& kind, const QString& id)
{
    // Both parts are trimmed, so kind " 2" and id "15 " give "2-15".
    return kind.trimmed() + QLatin1Char('-') + id.trimmed();
}

bool TUserListStore::Contacted(const QString& kind, const QString& id) const
{
    return !id.trimmed().isEmpty() && m_contacted.contains(Key(kind, id));
}

bool TUserListStore::MarkContacted(const QString& kind, const QString& id, const QDate& today)
{
    if (kind.trimmed().isEmpty() || id.trimmed().isEmpty()) return false;
    const QString key = Key(kind, id);
    // The set takes the key even when the write fails, so the entry counts as contacted for the
    // rest of this run.
    m_contacted.insert(key);
    return m_profile.WriteString(m_contactedSection, key, today.toString(kDateFormat));
}

bool TUserListStore::CollapseDuplicates() const
{
    return m_profile.ReadBool(m_viewSection, kCollapseKey, true);
}

bool TUserListStore::SetCollapseDuplicates(bool on)
{
    return m_profile.WriteBool(m_viewSection, kCollapseKey, on);
}
