#pragma once
// What the subscription windows (manager, editor, detail, matches) read, write and decide,
// without their widgets: the statements sent to the server for T_OrderCondition, the code tables
// of the notification ways, watched objects and directions, the coin and quota rules checked
// before a new subscription is written, and the cache queries that list the information matching
// the user's line subscriptions. Every value reaches SQL through SqlText; a value that must stand
// unquoted and is not a number builds no statement. User-interface thread only.
#include <functional>
#include <optional>
#include <string>
#include <vector>

class TRecordSet;

namespace OrderQueries {

inline constexpr int kPageSize = 30;
// rows div 30, plus one for a remainder.
int PageCountOf(int rows);

// ---- Codes and their texts

// Subscription kinds (column Type).
inline constexpr const char* kLineType = "0";
inline constexpr const char* kTemporaryType = "1";
// "线路订制" for "0", "临时订制" for anything else.
std::string KindText(const std::string& type);

struct TWays {
    bool sms = false;
    bool email = false;
    bool site = false;
    bool operator==(const TWays&) const = default;
};
// 1 e-mail, 2 SMS, 3 site, 4 SMS+e-mail, 5 e-mail+site, 6 SMS+site, 7 all three; 0 for none.
int WayCode(const TWays& ways);
// The boxes a stored code checks; 1 and any unknown code check e-mail.
TWays WaysOfCode(const std::string& code);
// "手机短信", "邮件", …; unknown codes read as 1 ("邮件").
std::string WayText(const std::string& code);

// 4 both, 1 cargo sources, 2 vehicle sources; 0 for none.
int ObjectCode(bool cargo, bool car);
// "货源和车源" for 4, "货源" for 1, "车源" otherwise.
std::string ObjectText(const std::string& code);

// 1 one way, 2 return only, 0 both ways.
int RoundCode(bool oneWay, bool returnOnly);
// "返程" for 2, "单程" for 1, "往返" otherwise.
std::string RoundText(const std::string& code);

// ---- Server statements

// The list of one kind: "SELECT count(ID) as H …" and "select * … order by AddTime desc".
// filter: a fragment made by SearchFilter, or empty.
std::string CountQuery(const std::string& type, const std::string& userId, const std::string& filter);
std::string ListQuery(const std::string& type, const std::string& userId, const std::string& filter);
// " AND StartArea in(…)" and/or " AND ArrivedArea in(…)" for each side whose code and name are
// both given; nothing when a given code is not a list of whole numbers.
std::optional<std::string> SearchFilter(const std::string& startCode, const std::string& startName,
                                        const std::string& endCode, const std::string& endName);

std::string RowQuery(const std::string& orderId);
std::string DeleteStatement(const std::string& orderId);
std::string CoinQuery(const std::string& userId);
std::string LineCountQuery(const std::string& userId);

// The values of a subscription as the editor writes them; the codes are whole numbers.
struct TOrderValues {
    std::string userId;
    std::string startArea;
    std::string arrivedArea;
    std::string type;  // "0" or "1"
    int object = 0;
    int way = 0;
    int round = 0;
    std::string now;  // DateTimeText of the save
};
// Nothing when the user or an area is not a number, or the type is neither "0" nor "1".
std::optional<std::string> InsertStatement(const TOrderValues& values);
std::optional<std::string> UpdateStatement(const TOrderValues& values, const std::string& orderId);

// ---- The coin and quota rules of a new subscription

// A whole number, blanks around it allowed; nothing otherwise.
std::optional<long long> WholeNumber(const std::string& text);

// The sources the rules read, asked only when needed and in the order of the rules.
struct TRuleSources {
    std::function<std::string()> coin;       // the user's balance as the server gives it
    std::function<std::string()> lineCount;  // his line subscriptions as the server counts them
    std::function<std::optional<std::string>(const std::string&)> setting;  // SysSetup; nothing: no row
};

enum class TInsertVerdict {
    Insert,
    NoRight,           // the grade allows no line subscription: "普通会员无此权限"
    OverQuota,         // "您的线路订制已经超过订制的数量。只能订制临时订制"
    ShortOfCoins,      // a line subscription with SMS: "您的Kestrix币余额不足,不能订制！"
    TempShortOfCoins,  // a temporary one: no message of its own
    BadNumber,         // a balance, cost, limit or grade that is no whole number; nothing written
};
struct TInsertCheck {
    TInsertVerdict verdict = TInsertVerdict::Insert;
    std::string badValue;  // the text that failed to convert (BadNumber)
};
// grade: SessionGradeId as text; sms: the SMS box of a line subscription.
TInsertCheck CheckInsert(bool temporary, bool sms, const std::string& grade, const TRuleSources& sources);
// The SysSetup code of a grade's line-subscription limit, or nothing (below grade 2: no limit row,
// the limit is 0).
std::optional<std::string> LimitCode(long long grade);

// SysSetup row of the local cache; nothing when there is no row.
std::optional<std::string> SysSetupValue(const std::string& code);

// "您的该条线路订制已经修改过一次不能修改,…" with the hot line.
std::string ChangedOnceText(const std::string& hotLine);
// The price note of the editor; "0.1" stands in for a missing LineOrdering row.
std::string PriceText(const std::optional<std::string>& lineOrdering);

// ---- Information matching the line subscriptions (local cache)

struct TSubscription {
    std::string startArea;
    std::string arrivedArea;
    std::string orderObject;
    std::string isRound;
    std::string addTime;
};
// The user's first two line subscriptions as the server picks them.
std::string LineSubscriptionsQuery(const std::string& userId);
// The condition over the union's columns; " and 1=2" (nothing matches) without a subscription.
std::string MatchCondition(const std::vector<TSubscription>& subscriptions);
std::string MatchUnion(const std::string& where);
// now: DateTimeText of the listing; rows published later are not counted nor listed.
std::string MatchCountQuery(const std::string& where, const std::string& now);
std::string MatchPageQuery(const std::string& where, const std::string& now, int currentPage);

// ---- The server (the windows call it through TServerCall)

// The daily-log line of a failed read, e.g. context "OrderManage".
void LogReadFailure(const std::string& context, const std::string& code, const std::string& text);

}  // namespace OrderQueries
