/*
 * Counts a user's unread site messages on the server and keeps the one listener that is told when
 * that count may have changed.
 */
#include "SiteMessageCount.h"

#include "DataHelpers.h"
#include "MessageQueries.h"
#include "RecordSet.h"
#include "ServerChoice.h"
#include "SqlText.h"

namespace {

std::function<void()>& Hook()
{
    // A function-local static, so the hook exists before any caller sets it.
    static std::function<void()> hook;
    return hook;
}

}  // namespace

std::optional<int> UnreadSiteMessages(const std::string& userId)
{
    TServerCall server = TServerChoice().Call();
    return UnreadSiteMessages(server, userId);
}

std::optional<int> UnreadSiteMessages(TServerCall& server, const std::string& userId)
{
    // Ids containing a dot are refused as well, whatever IsSqlNumber says.
    if (!IsSqlNumber(userId) || userId.find('.') != std::string::npos) return std::nullopt;
    TRecordSet rows;
    if (!server.Rows(MessageQueries::UnreadCountSql(userId), rows) || rows.IsEmpty()) return std::nullopt;
    rows.First();
    bool ok = false;
    // A non-numeric H column gives no count rather than 0.
    const int count = QString::fromStdString(VariantText(rows.FieldByName("H"))).toInt(&ok);
    return ok ? std::optional<int>(count) : std::nullopt;
}

QString UnreadSiteMessagesText(std::optional<int> unread)
{
    if (!unread || *unread <= 0) return {};
    return QStringLiteral("站内短信：%1 条未读").arg(*unread);
}

void SetSiteMessagesChangedHook(std::function<void()> hook)
{
    Hook() = std::move(hook);
}

void NotifySiteMessagesChanged()
{
    // A copy: the listener may replace itself.
    if (const std::function<void()> hook = Hook()) hook();
}
