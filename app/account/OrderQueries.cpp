/*
 * Builds the SQL text the subscription windows send, and the rules around it. That covers codes
 * and captions for ways, objects and round trips; the list, count, insert, update and delete
 * statements; the coin and quota check for a new subscription; and the queries that match line
 * subscriptions against cargo and vehicle information. Most functions only build strings. The
 * exceptions are SysSetupValue, which reads the local cache table, LogReadFailure, which writes
 * the text log, and CheckInsert, which reads its inputs through the TRuleSources callbacks. Values
 * taken from fields go through SqlQuote, SqlNumber, SqlNumberList or SqlDateTimeExpr, while filter
 * and where fragments are appended as given after an existing WHERE, so they must begin with '
 * and'.
 */
#include "OrderQueries.h"

#include "CacheDb.h"
#include "DataHelpers.h"
#include "Paging.h"
#include "RecordSet.h"
#include "SqlText.h"
#include "VxMisc.h"

#include <algorithm>
#include <charconv>

namespace OrderQueries {

namespace {

// Fallback time expression used wherever SqlDateTimeExpr cannot turn a value into one, so a
// comparison never gets an empty operand.
constexpr const char* kNullTime = "strftime('%Y-%m-%d %H:%M:%S','')";

bool IsType(const std::string& type)
{
    // Only the line and temporary kind constants pass; insert and update refuse any other type.
    return type == kLineType || type == kTemporaryType;
}

std::string TimeExpr(const std::string& value)
{
    // The value is trimmed first; an empty expression from SqlDateTimeExpr falls back to
    // kNullTime.
    const std::string expr = SqlDateTimeExpr(TrimText(value));
    return expr.empty() ? std::string(kNullTime) : expr;
}

// "货源", "车源" or both, as the union names its rows.
std::string ObjectClause(const std::string& orderObject)
{
    // "4" matches both halves of MatchUnion, "1" the source-information half, and any other code,
    // empty included, the car-information half.
    if (orderObject == "4") return " (inType=1 or inType=2)";
    if (orderObject == "1") return " inType=1";
    return " inType=2";
}

std::string RouteClause(const std::string& isRound, const std::string& start, const std::string& arrived)
{
    const std::string s = SqlQuote(start);
    const std::string a = SqlQuote(arrived);
    // "1" matches the route as given and "2" only its reverse; any other code matches either
    // direction. For start 10 and arrival 20 with "2", rows must start at 20 and arrive at 10.
    if (isRound == "1") return " and StartArea=" + s + " and ArrivedArea=" + a;
    if (isRound == "2") return " and StartArea=" + a + " and ArrivedArea=" + s;
    return " and ((StartArea=" + s + " and ArrivedArea=" + a + ") Or (StartArea=" + a +
           " and ArrivedArea=" + s + "))";
}

}  // namespace

int PageCountOf(int rows)
{
    // Delegates to PageCountFor with kPageSize, the same size the list window and MatchPageQuery
    // page by.
    return PageCountFor(rows, kPageSize);
}

std::string KindText(const std::string& type)
{
    // Any type other than the line kind, empty or unknown ones included, is shown as temporary.
    return type == kLineType ? "线路订制" : "临时订制";
}

int WayCode(const TWays& ways)
{
    // The three flags map to a fixed table: email 1, SMS 2, site 3, SMS and email 4, email and
    // site 5, SMS and site 6, all three 7, none 0.
    if (ways.sms && ways.email && ways.site) return 7;
    if (ways.sms && ways.email) return 4;
    if (ways.sms && ways.site) return 6;
    if (ways.email && ways.site) return 5;
    if (ways.sms) return 2;
    if (ways.email) return 1;
    if (ways.site) return 3;
    return 0;
}

TWays WaysOfCode(const std::string& code)
{
    const std::string c = TrimText(code);
    // This is the inverse of WayCode for codes 2 to 7. Every other code, including 0, 1 and text
    // that is no code, reads as email only, so a stored 0 comes back as email.
    if (c == "2") return {true, false, false};
    if (c == "3") return {false, false, true};
    if (c == "4") return {true, true, false};
    if (c == "5") return {false, true, true};
    if (c == "6") return {true, false, true};
    if (c == "7") return {true, true, true};
    return {false, true, false};
}

std::string WayText(const std::string& code)
{
    const std::string c = TrimText(code);
    if (c == "2") return "手机短信";
    if (c == "3") return "站内短信";
    if (c == "4") return "手机短信站邮件";
    if (c == "5") return "邮件和站内短信";
    if (c == "6") return "手机短信和站内短信";
    if (c == "7") return "手机短信、邮件和站内短信";
    // Uses the same fallback as WaysOfCode: anything outside 2 to 7 is shown as 邮件.
    return "邮件";
}

int ObjectCode(bool cargo, bool car)
{
    // Both flags give 4, not 3; neither flag gives 0, which ObjectText shows as 车源.
    if (cargo && car) return 4;
    if (cargo) return 1;
    if (car) return 2;
    return 0;
}

std::string ObjectText(const std::string& code)
{
    const std::string c = TrimText(code);
    if (c == "4") return "货源和车源";
    if (c == "1") return "货源";
    return "车源";
}

int RoundCode(bool oneWay, bool returnOnly)
{
    // One-way wins when both flags are set; neither flag gives 0, which RoundText shows as a round
    // trip.
    if (oneWay) return 1;
    if (returnOnly) return 2;
    return 0;
}

std::string RoundText(const std::string& code)
{
    const std::string c = TrimText(code);
    if (c == "2") return "返程";
    if (c == "1") return "单程";
    return "往返";
}

// ---- Server statements

std::string CountQuery(const std::string& type, const std::string& userId, const std::string& filter)
{
    // The filter is appended as given after the user clause, so it must be empty or begin with '
    // AND'. ShowOrderInfoList reads the count from column H.
    return "SELECT count(ID) as H FROM T_OrderCondition Where Type=" + SqlQuote(type) +
           " and UserID=" + SqlQuote(userId) + filter;
}

std::string ListQuery(const std::string& type, const std::string& userId, const std::string& filter)
{
    // Returns every matching row, newest AddTime first, with no paging in SQL; TfrmOrderManage
    // cuts out the current page itself. The two ORDER BY spellings differ only in case.
    return "select * from T_OrderCondition where Type=" + SqlQuote(type) + " and UserID=" + SqlQuote(userId) +
           filter + (filter.empty() ? " order by AddTime desc " : " ORDER BY AddTime desc ");
}

std::optional<std::string> SearchFilter(const std::string& startCode, const std::string& startName,
                                        const std::string& endCode, const std::string& endName)
{
    std::string filter;
    // Each side pairs a clause prefix with its trimmed code and name. A side is skipped when
    // either value is empty. A code that SqlNumberList rejects voids the whole filter, so the
    // caller can show nothing instead of everything.
    const std::pair<const char*, std::pair<std::string, std::string>> sides[] = {
        {" AND StartArea in(", {TrimText(startCode), TrimText(startName)}},
        {" AND ArrivedArea in(", {TrimText(endCode), TrimText(endName)}},
    };
    for (const auto& [clause, side] : sides) {
        if (side.first.empty() || side.second.empty()) continue;
        const std::optional<std::string> ids = SqlNumberList(side.first);
        if (!ids) return std::nullopt;
        // With only the start side accepted, the result is ' AND StartArea in(' + list + ')'; with
        // both sides, the arrival clause follows it.
        filter += clause + *ids + ")";
    }
    return filter;
}

std::string RowQuery(const std::string& orderId)
{
    return "select * from T_OrderCondition where ID=" + SqlQuote(orderId);
}

std::string DeleteStatement(const std::string& orderId)
{
    // The ID is quoted, not checked as a number, unlike UpdateStatement, which requires one.
    return "delete T_OrderCondition where ID=" + SqlQuote(orderId);
}

std::string CoinQuery(const std::string& userId)
{
    return "select coin from T_user where UserID=" + SqlQuote(userId);
}

std::string LineCountQuery(const std::string& userId)
{
    // Counts only line subscriptions, with Type=0 written as a bare number, under the column
    // Sumcount.
    return "select count(ID) as Sumcount from T_OrderCondition where Type=0 and UserID=" + SqlQuote(userId);
}

std::optional<std::string> InsertStatement(const TOrderValues& v)
{
    const auto user = SqlNumber(TrimText(v.userId));
    const auto start = SqlNumber(TrimText(v.startArea));
    const auto arrived = SqlNumber(TrimText(v.arrivedArea));
    // User, start and arrival must each pass SqlNumber after trimming, and the type must be one of
    // the two kinds; otherwise no statement is returned.
    if (!user || !start || !arrived || !IsType(v.type)) return std::nullopt;
    const std::string now = SqlQuote(v.now);
    // v.now fills BeginTime, EndTime, UpdateTime and Addtime alike. UpdateNumber starts as '0',
    // SMoney as empty and Status as 0.
    return "INSERT INTO [T_OrderCondition]([UserID],[StartArea],[ArrivedArea] ,[Type] ,[BeginTime]"
           ",[EndTime],[OrderObject],[OrderWay],[UpdateNumber],[SMoney],[Status]"
           ",[UpdateTime],[IsRound],[Addtime])VALUES(" +
           *user + "," + *start + "," + *arrived + "," + SqlQuote(v.type) + "," + now + "," + now + "," +
           std::to_string(v.object) + "," + std::to_string(v.way) + ",'0',''," + "0," + now + "," +
           std::to_string(v.round) + "," + now + ")";
}

std::optional<std::string> UpdateStatement(const TOrderValues& v, const std::string& orderId)
{
    const auto user = SqlNumber(TrimText(v.userId));
    const auto start = SqlNumber(TrimText(v.startArea));
    const auto arrived = SqlNumber(TrimText(v.arrivedArea));
    const auto id = SqlNumber(TrimText(orderId));
    // Same checks as InsertStatement, plus a numeric order ID, which becomes the unquoted WHERE
    // value.
    if (!user || !start || !arrived || !id || !IsType(v.type)) return std::nullopt;
    const std::string now = SqlQuote(v.now);
    // Every update sets UpdateNumber to 1 and Status to 0 but leaves AddTime as it was, so an
    // edited subscription keeps its place in the AddTime ordering of the list.
    return "Update [T_OrderCondition] set [UserID]=" + *user + ",[StartArea]=" + *start +
           ",[ArrivedArea]=" + *arrived + ",[Type]=" + SqlQuote(v.type) + ",[BeginTime]=" + now +
           ",[EndTime]=" + now + ",[OrderObject]=" + std::to_string(v.object) +
           ",[OrderWay]=" + std::to_string(v.way) +
           ",[UpdateNumber]=1,[SMoney]='',[Status]=0,[UpdateTime]=" + now +
           ",[IsRound]=" + std::to_string(v.round) + " where [ID]=" + *id;
}

// ---- Rules

std::optional<long long> WholeNumber(const std::string& text)
{
    const std::string t = TrimText(text);
    if (t.empty()) return std::nullopt;
    long long value = 0;
    // A leading '+' is skipped because from_chars does not accept it; a '-' is left for
    // from_chars.
    const char* first = t.data() + (t[0] == '+' ? 1 : 0);
    const char* last = t.data() + t.size();
    const auto [end, error] = std::from_chars(first, last, value);
    // Rejects text from_chars cannot read, values outside long long, trailing characters and a
    // lone '+'. ' +42 ' gives 42; '4.0' and '12a' give nothing.
    if (error != std::errc() || end != last || first == last) return std::nullopt;
    return value;
}

std::optional<std::string> LimitCode(long long grade)
{
    // Grades 5 and up, grades 4 or 2, and grade 3 each name a SysSetup limit code. Grades 1, 0 and
    // below have none, which CheckInsert treats as a limit of 0.
    if (grade >= 5) return "Wxt";
    if (grade == 4 || grade == 2) return "Zxt";
    if (grade == 3) return "Jxt";
    return std::nullopt;
}

TInsertCheck CheckInsert(bool temporary, bool sms, const std::string& gradeText, const TRuleSources& sources)
{
    const auto bad = [](const std::string& value) { return TInsertCheck{TInsertVerdict::BadNumber, value}; };
    // A grade that is not a whole number stops the check with BadNumber carrying that text.
    const std::optional<long long> grade = WholeNumber(gradeText);
    if (!grade) return bad(gradeText);

    // An empty balance or count (no row) counts as 0.
    const std::string coinText = TrimText(sources.coin());
    const std::optional<long long> balance = coinText.empty() ? 0LL : WholeNumber(coinText);
    if (!balance) return bad(coinText);

    // A cost must be there; a missing limit row is a limit of 0.
    const auto settingNumber = [&](const std::string& code, bool missingIsZero) -> std::optional<long long> {
        const std::optional<std::string> value = sources.setting(code);
        if (!value) return missingIsZero ? std::optional<long long>(0) : std::nullopt;
        return WholeNumber(*value);
    };

    if (temporary) {
        // Temporary subscriptions skip the quota. Grade 1 or below pays TempOrdering2 and higher
        // grades pay TempOrdering, and the cost row must exist. The sms flag plays no part here,
        // and a balance equal to the cost is enough.
        const std::string code = *grade <= 1 ? "TempOrdering2" : "TempOrdering";
        const std::optional<long long> cost = settingNumber(code, false);
        // On a missing or unreadable setting, the source is asked again only to put its text, or
        // an empty one, into the verdict.
        if (!cost) return bad(sources.setting(code).value_or(""));
        return {*balance >= *cost ? TInsertVerdict::Insert : TInsertVerdict::TempShortOfCoins, {}};
    }

    long long limit = 0;
    if (const std::optional<std::string> code = LimitCode(*grade)) {
        const std::optional<long long> value = settingNumber(*code, true);
        if (!value) return bad(sources.setting(*code).value_or(""));
        limit = *value;
    }
    const std::string heldText = TrimText(sources.lineCount());
    const std::optional<long long> held = heldText.empty() ? 0LL : WholeNumber(heldText);
    if (!held) return bad(heldText);
    // Worked example: grade 3 with Jxt set to 5 and 5 line subscriptions held gives OverQuota.
    // Grade 1 has no limit code, so 0 held already meets the limit of 0 and gives NoRight.
    if (*held >= limit) return {limit == 0 ? TInsertVerdict::NoRight : TInsertVerdict::OverQuota, {}};

    long long cost = 0;
    // Without SMS the cost is 0, so a line subscription under quota is allowed with any balance
    // that is not negative.
    if (sms) {
        const std::optional<long long> value = settingNumber("LineOrdering", false);
        if (!value) return bad(sources.setting("LineOrdering").value_or(""));
        cost = *value;
    }
    return {*balance >= cost ? TInsertVerdict::Insert : TInsertVerdict::ShortOfCoins, {}};
}

std::optional<std::string> SysSetupValue(const std::string& code)
{
    // Reads the local cache, not the server. No result gives nullopt, which PriceText turns into
    // its default price.
    const auto rows = QueryCacheTable("select Value from SysSetup where SysCode=" + SqlQuote(code));
    if (!rows) return std::nullopt;
    return rows->FieldByName("Value");
}

std::string ChangedOnceText(const std::string& hotLine)
{
    // The "\r\n" stands in the text as its four characters.
    return "您的该条线路订制已经修改过一次不能修改,若修改请联系客服人员.\\r\\n客服电话： " + hotLine +
           " 谢谢!";
}

std::string PriceText(const std::optional<std::string>& lineOrdering)
{
    // A missing LineOrdering value is shown as 0.1.
    return "收费会员：线路订制的短信费为'" + lineOrdering.value_or("0.1") + "'个Kestrix币";
}

// ---- Matches

std::string LineSubscriptionsQuery(const std::string& userId)
{
    // Fetches at most two line subscriptions with no ORDER BY, so which two is left to the server.
    return "select top 2 * from T_OrderCondition where UserID=" + SqlQuote(userId) + " and Type=0";
}

std::string MatchCondition(const std::vector<TSubscription>& subscriptions)
{
    // With no subscriptions, the condition ' and 1=2' matches nothing.
    if (subscriptions.empty()) return " and 1=2";
    std::string where;
    for (std::size_t i = 0; i < subscriptions.size(); ++i) {
        // Groups are joined with Or inside one outer pair of brackets. Two subscriptions give '
        // and (( inType=… and StartArea=… and InsertTime>=… ) Or ( … ))'. Each group admits only
        // information inserted at or after that subscription's AddTime.
        const TSubscription& s = subscriptions[i];
        where += i == 0 ? " and ((" : " Or (";
        where += ObjectClause(TrimText(s.orderObject));
        where += RouteClause(TrimText(s.isRound), TrimText(s.startArea), TrimText(s.arrivedArea));
        where += " and InsertTime>=" + TimeExpr(s.addTime);
        where += " )";
    }
    return where + ")";
}

std::string MatchUnion(const std::string& where)
{
    // The condition is applied inside each half of the union after ' where 1=1 ', so it must begin
    // with ' and'. An empty condition takes both tables whole.
    const std::string restrict = where.empty() ? std::string() : " where 1=1 " + where;
    // The first half's aliases name the union's columns, so source-information fields appear under
    // the car names. UNION drops rows that are identical in both halves.
    return "SELECT 1 as inType,si.InforId as InforId,si.StartArea as StartArea,si.ArrivedArea as "
           "ArrivedArea,si.InforNote as CarNote,"
           "si.Addtime as Addtime,si.Weight as CarWeight,si.FoodName as CarLength,si.Mileage as "
           "CarNumber,si.InsertTime as InsertTime FROM [T_SourceInformation] si" +
           restrict +
           " UNION "
           " SELECT 2 as inType,ci.InforId as InforId,ci.StartArea as StartArea,ci.ArrivedArea as "
           "ArrivedArea,ci.CarNote as CarNote,"
           "ci.AddTime as AddTime,ci.CarWeight as CarWeight,ci.CarLength as CarLength,ci.CarNumber as "
           "CarNumber,ci.InsertTime as InsertTime from T_CarInformation ci" +
           restrict;
}

std::string MatchCountQuery(const std::string& where, const std::string& now)
{
    const std::string u = MatchUnion(where);
    // The where is applied again outside the union, and only rows with AddTime before now are
    // counted; an empty where leaves just the time bound.
    if (where.empty())
        return "SELECT count(*) as H FROM (" + u + ") as UnionT where AddTime < " + TimeExpr(now);
    return "SELECT count(*) as H FROM (" + u + ") as UnionT where 1=1 " + where + " and AddTime<" +
           TimeExpr(now);
}

std::string MatchPageQuery(const std::string& where, const std::string& now, int currentPage)
{
    // The same upper bound as the count, so the pages hold exactly the rows counted.
    const std::string u = MatchUnion(where);
    // Pages below 1 count as page 1. If kPageSize is 30, page 3 gives ' LIMIT 60,30'.
    const std::string limit = " LIMIT " + std::to_string((std::max(currentPage, 1) - 1) * kPageSize) + "," +
                              std::to_string(kPageSize);
    if (where.empty())
        return "select * from (" + u + ") as UnionT where AddTime<" + TimeExpr(now) +
               " order by AddTime desc" + limit;
    return "select * from (" + u + ") as UnionT WHERE 1=1 " + where + " and AddTime<" + TimeExpr(now) +
           " ORDER BY AddTime desc" + limit;
}

// ---- The server

void LogReadFailure(const std::string& context, const std::string& code, const std::string& text)
{
    // Every failure is written under the fixed operation name GetDetail, whatever the context.
    WriteTextLog(FailureLogLine(context, "GetDetail", code, text));
}

}  // namespace OrderQueries
