#pragma once
// What the message windows read and write, without their widgets: the SMS send request (a
// T_SendOther row the server acts on), site messages (T_Activity rows of TypeID 191 on the
// server: sent, listed for their addressee, read, answered, deleted), the input checks of the
// composer and the rows of the message box. Every value reaches SQL through SqlText; user ids
// placed unquoted must be numbers, or no statement is built.
#include <QString>

#include <optional>
#include <string>
#include <vector>

class TRecordSet;

namespace MessageQueries {

inline constexpr int kSiteMessageTypeId = 191;
inline constexpr int kPageSize = 30;
// The author id of messages from the service itself, and how the box names it.
inline constexpr const char* kServiceUserId = "1";
inline constexpr const char* kServiceSender = "Kestrix网";

// ---- Composer

// The information's text for an SMS, read from the local cache: kind "1" a cargo source's
// InforNote, any other kind a vehicle source's CarNote. Empty when the id is no number or the
// entry is not cached.
QString CachedInfoText(const std::string& kind, const std::string& inforId);

enum class TSmsCheck { Ok, NoPhone, PhoneNotNumber, NoText };
// Phone and text as the composer checks them (both already trimmed), in that order.
TSmsCheck CheckSms(const std::string& phone, const std::string& text);

enum class TSiteCheck { Ok, NoTitle, NoText };
TSiteCheck CheckSiteMessage(const std::string& title, const std::string& text);

// " INSERT INTO [T_SendOther] ([UserId],[SendPhone],[SendContent],[Status],[SMoney]) VALUES ('u',
// 'phone','text',0,0)".
std::string SmsInsertSql(const std::string& userId, const std::string& phone, const std::string& text);
// A site message from userId to addresseeId; nothing when the addressee is no number.
std::optional<std::string> SiteMessageInsertSql(const std::string& title, const std::string& text,
                                                const std::string& userId, const std::string& now,
                                                const std::string& addresseeId);

// What the composer says it sends to, from the local cache: "南京市→广州市 钢材" for a cargo
// source (kind "1"), the route and title of a vehicle source otherwise. Empty when the entry is
// not cached.
QString CachedEntryCaption(const std::string& kind, const std::string& inforId);

// A user's shown name: contact name, else login name ("UserName", "LoginName" of the query below).
// Nothing when the id is no number.
std::optional<std::string> UserNameQuery(const std::string& userId);
QString ShownUserName(const TRecordSet& user);

// ---- Message box and viewer

// The messages addressed to userId: their count (column "H") and the first `rows` of them,
// newest first.
std::string InboxCountSql(const std::string& userId);
std::string InboxTopSql(const std::string& userId, int rows);
// The unread messages addressed to userId (column "H").
std::string UnreadCountSql(const std::string& userId);
std::string MessageQuery(const std::string& messageId);
std::string MarkReadSql(const std::string& messageId);
std::string DeleteMessageSql(const std::string& messageId);
// The answer to a message: its title + "-回复", from userId to the message's author. Nothing when
// either id is no number.
std::optional<std::string> ReplyInsertSql(const std::string& title, const std::string& answer,
                                          const std::string& userId, const std::string& now,
                                          const std::string& authorId);

struct TInboxRow {
    QString title;
    QString sender;    // kServiceSender for the service, else the author's name (his id when unknown)
    QString senderId;  // the author's user id
    QString time;      // without a fraction of seconds
    QString mark;      // "已读" or "未读"
    QString id;
};
// The current row of a T_Activity record set.
TInboxRow InboxRow(const TRecordSet& records);

}  // namespace MessageQueries
