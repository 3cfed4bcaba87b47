/*
 * Builds the SQL text and display values of the message windows: SMS and site-message inserts,
 * inbox counts and pages, read marks, deletes and replies, plus captions and user names read from
 * the local cache. Ids that stand unquoted in a statement pass WholeNumber first, and the builders
 * return nullopt when one does not; the other values go through SqlQuote. In T_Activity, Uid holds
 * the author and FromUid the addressee, so the inbox queries filter on FromUid and InboxRow names
 * the author from Uid.
 */
#include "MessageQueries.h"

#include "CacheDb.h"
#include "DataHelpers.h"
#include "RecordSet.h"
#include "SqlText.h"
#include "VxMisc.h"

namespace MessageQueries {

namespace {

// A user or entry id that stands unquoted: a whole number.
std::optional<std::string> WholeNumber(const std::string& text)
{
    const std::string trimmed = TrimText(text);
    // A decimal point fails the check even when IsSqlNumber accepts the text, so "7.0" gives
    // nothing.
    if (!IsSqlNumber(trimmed) || trimmed.find('.') != std::string::npos) return std::nullopt;
    return trimmed;
}

// New messages and replies both use these columns, and their VALUES lists follow this column
// order.
const std::string kActivityColumns =
    "INSERT INTO [T_Activity]([Title],[Contents],[Uid],[AddTime],[TypeID],[Url],[isRed],[FromUid])";

}  // namespace

QString CachedInfoText(const std::string& kind, const std::string& inforId)
{
    const auto id = WholeNumber(inforId);
    if (!id) return {};
    // Kind "1" reads the cargo table; any other kind reads vehicles.
    const bool cargo = kind == "1";
    const char* column = cargo ? "InforNote" : "CarNote";
    const std::string query =
        cargo ? "select InforNote from T_SourceInformation WHERE InforId=" + *id + " limit 0,1"
              : "select CarNote from T_CarInformation WHERE InforId=" + *id + " limit 0,1";
    const auto table = QueryCacheTable(query);
    return table ? QString::fromStdString(table->FieldByName(column)) : QString();
}

TSmsCheck CheckSms(const std::string& phone, const std::string& text)
{
    // Checks stop at the first problem, the phone before the text.
    if (phone.empty()) return TSmsCheck::NoPhone;
    if (!IsNumberText(phone)) return TSmsCheck::PhoneNotNumber;
    if (text.empty()) return TSmsCheck::NoText;
    return TSmsCheck::Ok;
}

TSiteCheck CheckSiteMessage(const std::string& title, const std::string& text)
{
    if (title.empty()) return TSiteCheck::NoTitle;
    if (text.empty()) return TSiteCheck::NoText;
    return TSiteCheck::Ok;
}

std::string SmsInsertSql(const std::string& userId, const std::string& phone, const std::string& text)
{
    // Status and SMoney start at 0 for each queued message.
    return " INSERT INTO [T_SendOther] ([UserId],[SendPhone],[SendContent],[Status],[SMoney]) VALUES (" +
           SqlQuote(userId) + "," + SqlQuote(phone) + "," + SqlQuote(text) + ",0,0)";
}

std::optional<std::string> SiteMessageInsertSql(const std::string& title, const std::string& text,
                                                const std::string& userId, const std::string& now,
                                                const std::string& addresseeId)
{
    const auto addressee = WholeNumber(addresseeId);
    if (!addressee) return std::nullopt;
    // Url is empty and isRed is 0, so the message arrives unread; the sender goes into Uid and the
    // addressee into FromUid.
    return kActivityColumns + " VALUES(" + SqlQuote(title) + "," + SqlQuote(text) + "," + SqlQuote(userId) +
           "," + SqlQuote(now) + "," + std::to_string(kSiteMessageTypeId) + ",'',0," + *addressee + ")";
}

QString CachedEntryCaption(const std::string& kind, const std::string& inforId)
{
    const auto id = WholeNumber(inforId);
    if (!id) return {};
    const bool cargo = kind == "1";
    const std::string query = cargo ? "select StartArea, ArrivedArea, FoodName as Name from "
                                      "T_SourceInformation WHERE InforId=" +
                                          *id + " limit 0,1"
                                    : "select StartArea, ArrivedArea, Title as Name from T_CarInformation "
                                      "WHERE InforId=" +
                                          *id + " limit 0,1";
    const auto table = QueryCacheTable(query);
    if (!table) return {};
    const auto area = [&table](const char* column) {
        // An area code out of range names no area (toInt gives 0) rather than throwing.
        const int code = QString::fromStdString(TrimText(table->FieldByName(column))).toInt();
        return QString::fromStdString(GetAreaNameById(code));
    };
    // With start and arrival names A and B and a Name of "Steel", the caption is "A→B Steel";
    // without a Name it ends after B.
    QString caption = area("StartArea") + QStringLiteral("→") + area("ArrivedArea");
    const QString name = QString::fromStdString(TrimText(table->FieldByName("Name")));
    if (!name.isEmpty()) caption += QLatin1Char(' ') + name;
    return caption;
}

std::optional<std::string> UserNameQuery(const std::string& userId)
{
    const auto id = WholeNumber(userId);
    if (!id) return std::nullopt;
    return "select UserName, LoginName from T_User where UserId=" + *id;
}

namespace {

QString NameOr(const std::string& contact, const std::string& login, const std::string& fallback)
{
    if (!TrimText(contact).empty()) return QString::fromStdString(TrimText(contact));
    if (!TrimText(login).empty()) return QString::fromStdString(TrimText(login));
    return QString::fromStdString(fallback);
}

}  // namespace

QString ShownUserName(const TRecordSet& user)
{
    return NameOr(VariantText(user.FieldByName("UserName")), VariantText(user.FieldByName("LoginName")), "");
}

std::string InboxCountSql(const std::string& userId)
{
    return "SELECT count(ID) as H FROM T_Activity Where TypeID=" + std::to_string(kSiteMessageTypeId) +
           " and FromUid=" + SqlQuote(userId);
}

std::string InboxTopSql(const std::string& userId, int rows)
{
    // The id breaks ties of equal times, so that pages neither repeat nor skip a message.
    // The author's names come along, so that the box shows who wrote rather than a number.
    return "select top " + std::to_string(rows > 0 ? rows : 1) +
           " a.*, u.UserName as SenderName, u.LoginName as SenderLogin from T_Activity as a left join "
           "T_User as u on a.Uid=u.UserId where a.TypeID=" +
           std::to_string(kSiteMessageTypeId) + " and a.FromUid=" + SqlQuote(userId) +
           " order by a.AddTime desc, a.ID desc";
}

std::string UnreadCountSql(const std::string& userId)
{
    // The extra condition can be appended because InboxCountSql ends in its WHERE clause.
    return InboxCountSql(userId) + " and isRed=0";
}

std::string MessageQuery(const std::string& messageId)
{
    // Message ids are quoted here rather than checked as whole numbers.
    return "select * from T_Activity where ID=" + SqlQuote(messageId);
}

std::string MarkReadSql(const std::string& messageId)
{
    return "update T_Activity set isRed=1 where ID=" + SqlQuote(messageId);
}

std::string DeleteMessageSql(const std::string& messageId)
{
    return "delete T_Activity where ID=" + SqlQuote(messageId);
}

std::optional<std::string> ReplyInsertSql(const std::string& title, const std::string& answer,
                                          const std::string& userId, const std::string& now,
                                          const std::string& authorId)
{
    const auto user = WholeNumber(userId);
    const auto author = WholeNumber(authorId);
    if (!user || !author) return std::nullopt;
    // The reply goes back to the original author: the replier goes into Uid, the author into
    // FromUid, and "-回复" is added to the title.
    return kActivityColumns + " VALUES(" + SqlQuote(title + "-回复") + "," + SqlQuote(answer) + "," + *user +
           "," + SqlQuote(now) + "," + std::to_string(kSiteMessageTypeId) + ",'',0," + *author + ")";
}

TInboxRow InboxRow(const TRecordSet& records)
{
    TInboxRow row;
    row.title = QString::fromStdString(VariantText(records.FieldByName("Title")));
    const std::string author = TrimText(VariantText(records.FieldByName("Uid")));
    row.senderId = QString::fromStdString(author);
    // The sender is the fixed service sender for that user id; otherwise the contact name, then
    // the login name, then the bare id.
    row.sender = author == kServiceUserId ? QString::fromUtf8(kServiceSender)
                                          : NameOr(VariantText(records.FieldByName("SenderName")),
                                                   VariantText(records.FieldByName("SenderLogin")), author);
    row.time = QString::fromStdString(NormalizeDateTimeText(VariantText(records.FieldByName("addTime"))));
    // Only "1" reads as read; an empty or any other value shows unread.
    row.mark = TrimText(VariantText(records.FieldByName("isRed"))) == "1" ? QStringLiteral("已读")
                                                                          : QStringLiteral("未读");
    row.id = QString::fromStdString(TrimText(VariantText(records.FieldByName("ID"))));
    return row;
}

}  // namespace MessageQueries
