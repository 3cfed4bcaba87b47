/*
 * Holds what the publish forms need apart from widgets: fixed phrase and resend-count lists,
 * line-ending conversion between the editor and stored text, input checks for each kind, and the
 * SQL for loading, deleting and inserting an entry. Each Check function returns the first
 * required-field message, otherwise the InputLimits length result; an empty text means the input
 * passes. Cargo and vehicle inserts come in pairs: a server statement with every value quoted, and
 * a cache copy under a given id whose times go through SqlDateTimeExpr. Special lines have one
 * statement, with some numbers quoted or bare.
 */
#include "PublishQueries.h"

#include "CacheDb.h"
#include "DataHelpers.h"
#include "InputLimits.h"
#include "RecordSet.h"
#include "SqlText.h"
#include "VxMisc.h"

#include <initializer_list>

namespace PublishQueries {

namespace {

std::string Trim(const std::string& text)
{
    return TrimText(text);
}

// "'a','b',…": every value quoted.
std::string QuotedList(std::initializer_list<std::string> values)
{
    std::string list;
    for (const std::string& value : values) {
        if (!list.empty()) list += ",";
        list += SqlQuote(value);
    }
    return list;
}

// The first failing check of a list of (failed, message) pairs.
struct TCheck {
    bool failed;
    const char* message;
};
QString FirstFailure(std::initializer_list<TCheck> checks)
{
    // Every condition is already evaluated when the list is built; the order only decides which
    // message wins, so earlier checks mask later ones.
    for (const TCheck& check : checks)
        if (check.failed) return QString::fromUtf8(check.message);
    return {};
}

struct TTable {
    const char* name;
    const char* key;
};
TTable TableOf(TPublishKind kind)
{
    // Special, and any value outside the three enumerators, falls through to the special-line
    // table keyed by Sid.
    switch (kind) {
        case TPublishKind::Source:
            return {"T_SourceInformation", "InforId"};
        case TPublishKind::Car:
            return {"T_CarInformation", "InforId"};
        case TPublishKind::Special:
            break;
    }
    return {"T_SpecialLine", "Sid"};
}

}  // namespace

QStringList SourcePhrases()
{
    return {QStringLiteral("有车速联系"),
            QStringLiteral("价格面议"),
            QStringLiteral("马上装车"),
            QStringLiteral("货在本站"),
            QStringLiteral("价格好商量"),
            QStringLiteral("求多部车"),
            QStringLiteral("车型不限"),
            QStringLiteral("吨位不限"),
            QStringLiteral("随机装"),
            QStringLiteral("今天订货，明早装车"),
            QStringLiteral("装车付一半运费，货到付清"),
            QStringLiteral("货到就卸，不压车"),
            QStringLiteral("求大小车"),
            QStringLiteral("求多部后八轮或半挂"),
            QStringLiteral("货主跟车"),
            QStringLiteral("请打手机")};
}

QStringList CarPhrases()
{
    return {QStringLiteral("价格面议"),    QStringLiteral("价格好商量"), QStringLiteral("随时发车"),
            QStringLiteral("下雨也发车"),  QStringLiteral("有货速联系"), QStringLiteral("请打手机"),
            QStringLiteral("晚上也可以装")};
}

QStringList SpecialPhrases()
{
    return {QStringLiteral("专线1"), QStringLiteral("专线2"), QStringLiteral("专线3"),
            QStringLiteral("专线4")};
}

QStringList ResendCountTexts()
{
    return {QStringLiteral("请选择重发次数"), QStringLiteral("重发10次"), QStringLiteral("重发20次"),
            QStringLiteral("重发30次")};
}

QStringList ItemNames(int classId)
{
    QStringList names;
    // classId is an int, so the statement holds a plain number; a failed query gives an empty
    // list.
    const auto rows = QueryCacheTable("select * from T_Item where ClassId=" + std::to_string(classId));
    if (!rows) return names;
    for (rows->First(); !rows->Eof(); rows->Next())
        names << QString::fromStdString(rows->FieldByName("ItemName"));
    return names;
}

std::string ResendCountValue(int index)
{
    // Indices line up with ResendCountTexts: index 0 is the "请选择重发次数" prompt and stores "0", and
    // any other index, such as -1 or 4, gives an empty string.
    switch (index) {
        case 0:
            return "0";
        case 1:
            return "10";
        case 2:
            return "20";
        case 3:
            return "30";
        default:
            return {};
    }
}

int ResendCountIndex(const std::string& refreshNum)
{
    // Reverses ResendCountValue after trimming: " 20" gives 2, while "0", "15" or "" select the
    // prompt at 0.
    const std::string value = Trim(refreshNum);
    if (value == "10") return 1;
    if (value == "20") return 2;
    if (value == "30") return 3;
    return 0;
}

std::string StoredLines(const QString& plainText)
{
    QString text = plainText;
    // Breaks are first reduced to "\n" so the second replace cannot double an existing "\r\n":
    // "a\r\nb\nc" becomes "a\nb\nc", then "a\r\nb\r\nc". A lone "\r" is left as it is.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return text.toStdString();
}

QString ShownLines(const std::string& stored)
{
    QString text = QString::fromStdString(stored);
    // CRLF pairs go first so each counts as one break; a lone "\r" then also becomes "\n", so
    // "a\r\nb\rc" shows as "a\nb\nc".
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

std::optional<std::string> LoadQuery(TPublishKind kind, const std::string& recordId)
{
    // The id stands unquoted in the statement, so a trimmed id that SqlNumber rejects gives no
    // query at all. The vehicle kind with " 7" selects from T_CarInformation by InforId.
    const std::optional<std::string> id = SqlNumber(Trim(recordId));
    if (!id) return std::nullopt;
    const TTable table = TableOf(kind);
    return std::string("SELECT * FROM ") + table.name + " Where 1=1 AND " + table.key + "=" + *id;
}

std::optional<std::string> DeleteStatement(TPublishKind kind, const std::string& recordId)
{
    // Same rule as LoadQuery: an id that SqlNumber rejects builds no delete, and the kind picks
    // the table and key through TableOf.
    const std::optional<std::string> id = SqlNumber(Trim(recordId));
    if (!id) return std::nullopt;
    const TTable table = TableOf(kind);
    return std::string("delete from ") + table.name + " where " + table.key + " = " + *id;
}

// ---- Cargo source

QString CheckSource(const TSourceInput& input)
{
    // Phone and mobile must be present and pass IsNumberText; the contact is not required here but
    // is still length-checked below.
    const std::string phone = Trim(input.phone);
    const std::string mobile = Trim(input.mobile);
    const QString failure = FirstFailure({
        {Trim(input.goodsName).empty(), "请输入货物名称信息！"},
        {Trim(input.startId).empty(), "请输入出发地信息！"},
        {Trim(input.endId).empty(), "请输入目的地信息！"},
        {phone.empty(), "请输入联系电话信息！"},
        {!IsNumberText(phone), "电话号码请输入数字"},
        {mobile.empty(), "请输入手机信息！"},
        {!IsNumberText(mobile), "手机号码请输入数字"},
        {Trim(input.remark).empty(), "请输入说明备注信息！"},
    });
    if (!failure.isEmpty()) return failure;
    // Reached only when every required check has passed; the limits are checked on the untrimmed
    // texts.
    return InputLimits::CheckFields({
        {QStringLiteral("货物名称"), input.goodsName, InputLimits::kTitle},
        {QStringLiteral("联系人"), input.contact, InputLimits::kPerson},
        {QStringLiteral("手机"), input.mobile, InputLimits::kPhone},
        {QStringLiteral("联系电话"), input.phone, InputLimits::kPhone},
        {QStringLiteral("说明"), input.remark, InputLimits::kRemark},
    });
}

std::string SourceStatement(const TSourceInput& input, const std::string& userId, const std::string& now)
{
    // The same now text fills both Addtime and InsertTime. All twelve values are quoted, the user
    // and area ids included, and resendCount goes in untrimmed.
    return "INSERT INTO [T_SourceInformation] "
           "([StartArea],[ArrivedArea],[FoodName],[ContartName]"
           ",[InforNote],[UserId],[Addtime],[Phone],[Mobile],[InsertTime],[RefreshTime],[RefreshNum])"
           "VALUES(" +
           QuotedList({Trim(input.startId), Trim(input.endId), Trim(input.goodsName), Trim(input.contact),
                       Trim(input.remark), Trim(userId), now, Trim(input.phone), Trim(input.mobile), now,
                       Trim(input.resendItemId), input.resendCount}) +
           ")";
}

std::string SourceCacheCopy(const std::string& newId, const TSourceInput& input, const std::string& userId,
                            const std::string& now)
{
    // In the cache copy the time goes through SqlDateTimeExpr and is appended unquoted after the
    // quoted list, filling Addtime and InsertTime.
    const std::string localNow = SqlDateTimeExpr(now);
    // Copied under the given id, the row holds the columns RowFromCache reads for cargo sources,
    // but no phone, mobile, contact or resend fields.
    return "INSERT INTO [T_SourceInformation]"
           "([InforId],[StartArea],[ArrivedArea],[FoodName],[InforNote],[UserId]"
           ",[Addtime],[InsertTime])"
           " VALUES (" +
           QuotedList({Trim(newId), Trim(input.startId), Trim(input.endId), Trim(input.goodsName),
                       Trim(input.remark), Trim(userId)}) +
           "," + localNow + "," + localNow + ")";
}

// ---- Vehicle source

QString CheckCar(const TCarInput& input)
{
    // Unlike the cargo form, the mobile is checked before the phone, so a form missing both
    // reports the mobile first.
    const std::string mobile = Trim(input.mobile);
    const std::string phone = Trim(input.phone);
    const QString failure = FirstFailure({
        {Trim(input.title).empty(), "请输入标题信息！"},
        {Trim(input.startId).empty(), "请输入出发地信息！"},
        {Trim(input.endId).empty(), "请输入目的地信息！"},
        {mobile.empty(), "请输入手机号码信息！"},
        {!IsNumberText(mobile), "手机号码请输入数字"},
        {phone.empty(), "请输入联系电话信息！"},
        {!IsNumberText(phone), "电话号码请输入数字"},
        {Trim(input.remark).empty(), "请输入说明信息！"},
    });
    if (!failure.isEmpty()) return failure;
    return InputLimits::CheckFields({
        {QStringLiteral("车源标题"), input.title, InputLimits::kTitle},
        {QStringLiteral("联系人"), input.contact, InputLimits::kPerson},
        {QStringLiteral("手机"), input.mobile, InputLimits::kPhone},
        {QStringLiteral("联系电话"), input.phone, InputLimits::kPhone},
        {QStringLiteral("说明"), input.remark, InputLimits::kRemark},
    });
}

std::string CarStatement(const TCarInput& input, const std::string& userId, const std::string& now)
{
    // Thirteen quoted values: now fills AddTime and InsertTime, and resendCount appears twice,
    // untrimmed.
    return "INSERT INTO [T_CarInformation]([Title],[StartArea],[ArrivedArea],[CarNote]"
           ",[StartNumber],[UserId],[AddTime],[ContactUser],[Phone]"
           ",[mobile],[InsertTime],[RefreshTime],[RefreshNum])"
           " VALUES (" +
           QuotedList({Trim(input.title), Trim(input.startId), Trim(input.endId), Trim(input.remark),
                       input.resendCount, Trim(userId), now, Trim(input.contact), Trim(input.phone),
                       Trim(input.mobile), now, Trim(input.resendItemId), input.resendCount}) +
           ")";
}

std::string CarCacheCopy(const std::string& newId, const TCarInput& input, const std::string& userId,
                         const std::string& now)
{
    // Same time handling as SourceCacheCopy; contact, phone and mobile are not copied to the
    // cache.
    const std::string localNow = SqlDateTimeExpr(now);
    return "INSERT INTO [T_CarInformation]([InforId],[Title],[StartArea],[ArrivedArea],[CarNote]"
           ",[UserId],[AddTime]"
           ",[InsertTime])"
           " VALUES (" +
           QuotedList({Trim(newId), Trim(input.title), Trim(input.startId), Trim(input.endId),
                       Trim(input.remark), Trim(userId)}) +
           "," + localNow + "," + localNow + ")";
}

// ---- Special line

QString CheckSpecial(const TSpecialInput& input)
{
    // Four contact numbers, two per side, each required and number-only; cargo type and pack way
    // ids are only tested for being empty, without trimming.
    const std::string phone1 = Trim(input.startPhone);
    const std::string mobile1 = Trim(input.startMobile);
    const std::string phone2 = Trim(input.arrivedPhone);
    const std::string mobile2 = Trim(input.arrivedMobile);
    const QString failure = FirstFailure({
        {Trim(input.lineName).empty(), "请输入标题信息！"},
        {Trim(input.startId).empty(), "请输入出发地信息！"},
        {phone1.empty(), "请输入联系电话1信息！"},
        {!IsNumberText(phone1), "电话1号码请输入数字"},
        {mobile1.empty(), "请输入手机号1信息！"},
        {!IsNumberText(mobile1), "手机号码1请输入数字"},
        {Trim(input.endId).empty(), "请输入目的地信息！"},
        {phone2.empty(), "请输入联电话2信息！"},
        {!IsNumberText(phone2), "联电话2号码请输入数字"},
        {mobile2.empty(), "请输入手机号2信息！"},
        {!IsNumberText(mobile2), "手机号码2请输入数字"},
        {input.cargoTypeId.empty(), "请输入货物类别信息！"},
        {input.packWayId.empty(), "请输入组货方式信息！"},
        {Trim(input.remark).empty(), "请输入说明信息！"},
    });
    if (!failure.isEmpty()) return failure;
    // Fourteen length limits, which also cover optional fields such as addresses, contacts, price,
    // travel time, requirement and stops.
    return InputLimits::CheckFields({
        {QStringLiteral("专线标题"), input.lineName, InputLimits::kTitle},
        {QStringLiteral("出发地联系地址"), input.startUrl, InputLimits::kAddress},
        {QStringLiteral("出发地联系人"), input.startMan, InputLimits::kPerson},
        {QStringLiteral("出发地联系电话"), input.startPhone, InputLimits::kPhone},
        {QStringLiteral("出发地手机"), input.startMobile, InputLimits::kPhone},
        {QStringLiteral("目的地联系地址"), input.arrivedUrl, InputLimits::kAddress},
        {QStringLiteral("目的地联系人"), input.arrivedMan, InputLimits::kPerson},
        {QStringLiteral("目的地联系电话"), input.arrivedPhone, InputLimits::kPhone},
        {QStringLiteral("目的地手机"), input.arrivedMobile, InputLimits::kPhone},
        {QStringLiteral("默认价格"), input.price, InputLimits::kShort},
        {QStringLiteral("途中时间"), input.takeTime, InputLimits::kShort},
        {QStringLiteral("货物需求"), input.requirement, InputLimits::kLine},
        {QStringLiteral("沿途停靠"), input.pass, InputLimits::kLine},
        {QStringLiteral("说明"), input.remark, InputLimits::kRemark},
    });
}

std::optional<std::string> SpecialStatement(const TSpecialInput& input, const std::string& userId,
                                            const std::string& addTime, bool bareNumbers)
{
    // By default the user, cargo type and pack way ids are quoted like the rest, and this path
    // never returns nothing.
    std::string user = SqlQuote(Trim(userId));
    std::string cargoType = SqlQuote(input.cargoTypeId);
    std::string packWay = SqlQuote(input.packWayId);
    // With bareNumbers each of the three must pass SqlNumber and goes in unquoted; if any one
    // fails, no statement is returned.
    if (bareNumbers) {
        const auto bareUser = SqlNumber(Trim(userId));
        const auto bareCargo = SqlNumber(input.cargoTypeId);
        const auto barePack = SqlNumber(input.packWayId);
        if (!bareUser || !bareCargo || !barePack) return std::nullopt;
        user = *bareUser;
        cargoType = *bareCargo;
        packWay = *barePack;
    }
    // addTime is quoted as given rather than passed through SqlDateTimeExpr.
    return "INSERT INTO [T_SpecialLine]([StartUrl],[ArrivedUrl],[StartArea],[ArrivedArea],[StartMan],"
           "[ArrivedMan],"
           "[StartPhone],[ArrivedPhone],[StartMobile],[ArrivedMobile],[UserId],[AddTime],"
           "[CargoType],[PackWay],[LineName],[Pass],[Requirement],[Introductions],[ExpressPrice],[TakeTime])"
           " VALUES (" +
           QuotedList({input.startUrl, input.arrivedUrl, Trim(input.startId), Trim(input.endId),
                       input.startMan, input.arrivedMan, input.startPhone, Trim(input.arrivedPhone),
                       Trim(input.startMobile), Trim(input.arrivedMobile)}) +
           "," + user + "," + SqlQuote(addTime) + "," + cargoType + "," + packWay + "," +
           QuotedList({Trim(input.lineName), Trim(input.pass), Trim(input.requirement), Trim(input.remark),
                       input.price, input.takeTime}) +
           ")";
}

}  // namespace PublishQueries
