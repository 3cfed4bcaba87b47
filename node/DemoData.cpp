/*
 * Writes demo rows into the node's database and keeps adding to it. The constructor loads area ids
 * and goods names from a separate SQLite file, or falls back to built-in values. Fill registers
 * the demo accounts and, only when the information tables are all empty, writes a batch inside one
 * transaction. PublishOne adds a single row and reads it back as a push. Every random choice comes
 * from one generator with a fixed seed, so the same order of calls makes the same picks in every
 * run.
 */
#include "DemoData.h"

#include <sqlite3.h>

#include <chrono>
#include <ctime>

#include "NodeLog.h"
#include "SiteLogin.h"

namespace {

// Fallback goods names, used only when the area file yields no goods rows.
const std::vector<std::string> kGoods = {"钢材", "水泥", "化肥", "煤炭",     "木材",
                                         "家具", "家电", "服装", "蔬菜",     "水果",
                                         "粮食", "饮料", "建材", "机械设备", "日用百货"};
const std::vector<std::string> kNotes = {"急走，价格面议", "长期有货，欢迎来电", "需要高栏车",
                                         "需要平板车",     "可配货，回程车优先", "现货，当天装车"};
const std::vector<std::string> kCarNotes = {"9.6米高栏车求货", "13米平板车回程", "4.2米厢式车找货",
                                            "17.5米半挂空车待发", "冷藏车求货，价格合理"};
const std::vector<std::string> kLines = {"整车零担专线", "快运专线", "冷链专线", "大件运输专线"};
const std::vector<std::string> kNames = {"张先生", "李女士", "王经理", "赵师傅", "陈先生"};

// True only for SQLITE_DONE. A statement that returns a row counts as a failure too, and the
// connection's message is logged before returning.
bool Step(TLdb& db, sqlite3_stmt* s)
{
    if (sqlite3_step(s) == SQLITE_DONE) return true;
    NodeLog(std::string("demo data: ") + sqlite3_errmsg(db.Handle()));
    return false;
}

void BindText(sqlite3_stmt* s, int i, const std::string& v)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes at bind time, so binding a temporary such as
    // the result of Pick() is fine even though the string is gone before the step.
    sqlite3_bind_text(s, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
}

}  // namespace

std::string DemoTime(int secondsAgo)
{
    // The milliseconds below are taken from this same shifted instant, so the text names one
    // moment; secondsAgo 3600 gives local time one hour before now.
    const auto now = std::chrono::system_clock::now() - std::chrono::seconds(secondsAgo);
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    const int ms = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[40];
    // Each field is reduced modulo its width so the text always fits the 40-byte buffer, e.g.
    // "2031-07-04 09:05:03.042".
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d", (tm.tm_year + 1900) % 10000,
                  (tm.tm_mon + 1) % 100, tm.tm_mday % 100, tm.tm_hour % 100, tm.tm_min % 100, tm.tm_sec % 100,
                  ms % 1000);
    return text;
}

TDemoData::TDemoData(const std::string& areasPath)
{
    sqlite3* db = nullptr;
    // Only the area file is read here; the node's own database is never touched by the
    // constructor.
    if (sqlite3_open_v2(areasPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT ID FROM T_Provinces WHERE Depth='2' ORDER BY ID", -1, &s,
                               nullptr) == SQLITE_OK) {
            while (sqlite3_step(s) == SQLITE_ROW) m_areas.push_back(sqlite3_column_int64(s, 0));
        }
        sqlite3_finalize(s);
        s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT ItemName FROM T_Item WHERE ClassId=4 ORDER BY ItemId", -1, &s,
                               nullptr) == SQLITE_OK) {
            while (sqlite3_step(s) == SQLITE_ROW) {
                const unsigned char* p = sqlite3_column_text(s, 0);
                if (p) m_goods.emplace_back(reinterpret_cast<const char*>(p));
            }
        }
        sqlite3_finalize(s);
    }
    // Closes even when opening failed, since SQLite can return a handle together with an error.
    sqlite3_close_v2(db);
    // Only the areas decide whether the file counts as read; the goods fall back separately, so a
    // file with areas but no goods rows uses kGoods and still reports HasAreaFile().
    m_fromFile = !m_areas.empty();
    if (!m_fromFile) {
        // After this, m_areas is never empty, which Area() and InsertSource rely on for their
        // modulo.
        for (int id = 1; id <= 31; ++id) m_areas.push_back(id);
    }
    if (m_goods.empty()) m_goods = kGoods;
}

std::vector<TDemoAccount> TDemoData::Accounts()
{
    return {{"demo", "demo123", 0}, {"shipper", "cargo2024", 0}, {"carrier", "truck2024", 0}};
}

std::int64_t TDemoData::Area()
{
    // Uniform only up to the slight bias of a modulo over the generator's 32-bit range.
    return m_areas[m_rng() % m_areas.size()];
}
std::string TDemoData::Pick(const std::vector<std::string>& from)
{
    return from[m_rng() % from.size()];
}

bool TDemoData::InsertSource(TLdb& db, std::int64_t user, int secondsAgo, std::int64_t* key)
{
    TLdbStatement s = db.Prepare(
        "INSERT INTO T_SourceInformation (StartArea, ArrivedArea, FoodName, Weight, InforNote, UserId, "
        "AddTime, "
        "InsertTime, ContartName, Phone, Mobile, Mileage, IsPass, Grade) VALUES "
        "(?,?,?,?,?,?,?,?,?,?,?,?,1,1)");
    if (!s) return false;
    // Area() draws a fresh random index each time, so start and arrival are picked independently.
    const std::int64_t from = Area();
    std::int64_t to = Area();
    // On a match the arrival is drawn once more, and that second draw is kept whatever it is.
    if (to == from) to = m_areas[(m_rng() % m_areas.size())];
    const std::string when = DemoTime(secondsAgo);
    sqlite3_bind_int64(s.get(), 1, from);
    sqlite3_bind_int64(s.get(), 2, to);
    BindText(s.get(), 3, Pick(m_goods));
    // A whole number of tons from 5 to 34.
    BindText(s.get(), 4, std::to_string(5 + m_rng() % 30) + "吨");
    BindText(s.get(), 5, Pick(kNotes));
    sqlite3_bind_int64(s.get(), 6, user);
    BindText(s.get(), 7, when);
    BindText(s.get(), 8, when);
    BindText(s.get(), 9, Pick(kNames));
    // 1000000 + (0..8999998) always gives seven digits; the mobile line below gives nine digits
    // after "13", eleven in all.
    BindText(s.get(), 10, "0571-8" + std::to_string(1000000 + m_rng() % 8999999));
    BindText(s.get(), 11, "13" + std::to_string(100000000 + m_rng() % 899999999));
    // Mileage from 100 to 1999.
    BindText(s.get(), 12, std::to_string(100 + m_rng() % 1900));
    if (!Step(db, s.get())) return false;
    // The rowid of this insert on the same connection, which PublishOne uses to read the row back.
    if (key) *key = sqlite3_last_insert_rowid(db.Handle());
    return true;
}

bool TDemoData::InsertCar(TLdb& db, std::int64_t user, int secondsAgo, std::int64_t* key)
{
    TLdbStatement s = db.Prepare(
        "INSERT INTO T_CarInformation (Title, StartArea, ArrivedArea, CarNote, UserId, AddTime, InsertTime, "
        "CarWeight, CarLength, CarNumber, ContactUser, Phone, mobile, IsPass, Grade) "
        "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,1,1)");
    if (!s) return false;
    const std::string when = DemoTime(secondsAgo);
    const std::string note = Pick(kCarNotes);
    // The same note is bound to the title and to CarNote, so both columns always hold equal text.
    sqlite3_bind_text(s.get(), 1, note.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(s.get(), 2, Area());
    sqlite3_bind_int64(s.get(), 3, Area());
    BindText(s.get(), 4, note);
    sqlite3_bind_int64(s.get(), 5, user);
    BindText(s.get(), 6, when);
    BindText(s.get(), 7, when);
    // Vehicle weight 5 to 34 as bare text, without a unit; the length below is 4 to 17 with a
    // unit.
    BindText(s.get(), 8, std::to_string(5 + m_rng() % 30));
    BindText(s.get(), 9, std::to_string(4 + m_rng() % 14) + "米");
    // A five-digit number from 10000 to 99998 after the fixed prefix.
    BindText(s.get(), 10, "浙A" + std::to_string(10000 + m_rng() % 89999));
    BindText(s.get(), 11, Pick(kNames));
    BindText(s.get(), 12, "0571-8" + std::to_string(1000000 + m_rng() % 8999999));
    BindText(s.get(), 13, "13" + std::to_string(100000000 + m_rng() % 899999999));
    if (!Step(db, s.get())) return false;
    if (key) *key = sqlite3_last_insert_rowid(db.Handle());
    return true;
}

bool TDemoData::InsertLine(TLdb& db, std::int64_t user, int secondsAgo, std::int64_t* key)
{
    TLdbStatement s = db.Prepare(
        "INSERT INTO T_SpecialLine (StartArea, ArrivedArea, UserId, AddTime, OneWay, LineName, Requirement, "
        "Introductions, StartMan, ArrivedMan, StartPhone, ArrivedPhone, ExpressPrice, TakeTime, Pass) "
        "VALUES (?,?,?,?,1,?,?,?,?,?,?,?,?,?,?)");
    if (!s) return false;
    sqlite3_bind_int64(s.get(), 1, Area());
    sqlite3_bind_int64(s.get(), 2, Area());
    sqlite3_bind_int64(s.get(), 3, user);
    BindText(s.get(), 4, DemoTime(secondsAgo));
    BindText(s.get(), 5, Pick(kLines));
    BindText(s.get(), 6, "货物需包装完好");
    BindText(s.get(), 7, "每日发车，门到门服务，全程保险，价格实惠，欢迎新老客户来电咨询合作。");
    BindText(s.get(), 8, Pick(kNames));
    BindText(s.get(), 9, Pick(kNames));
    BindText(s.get(), 10, "0571-8" + std::to_string(1000000 + m_rng() % 8999999));
    BindText(s.get(), 11, "021-6" + std::to_string(1000000 + m_rng() % 8999999));
    // Price 150 to 449 per ton, and travel time 1 to 4 days on the next line.
    BindText(s.get(), 12, std::to_string(150 + m_rng() % 300) + "元/吨");
    BindText(s.get(), 13, std::to_string(1 + m_rng() % 4) + "天");
    BindText(s.get(), 14, "沿途各站");
    if (!Step(db, s.get())) return false;
    if (key) *key = sqlite3_last_insert_rowid(db.Handle());
    return true;
}

// The account half runs on every call, so every start re-registers the accounts and rebuilds
// m_users in Accounts() order; the data half runs only on a database whose three information
// tables are all empty.
bool TDemoData::Fill(TLdb& db, TUserRegistry& users)
{
    if (!m_fromFile) NodeLog("the area file cannot be read; demo data uses the province ids 1..31");
    m_users.clear();
    // User id 1 is the service itself: messages from it read as the service's and cannot be
    // answered, so no demo account may get it.
    db.Exec(
        "INSERT OR IGNORE INTO T_User (UserId, LoginName, UserName, UserGradeId, UserClassId, coin, "
        "UserCompany) "
        "VALUES (1, 'kestrix-service', 'Kestrix网', 0, 0, 0, 'Kestrix网')");
    for (const TDemoAccount& a : Accounts()) {
        // Registers the account with the user registry first; the T_User row is then looked up or
        // created by login name.
        if (!users.Ensure({a.loginName, "this is " + a.loginName, 1, "", ""}, a.password)) return false;
        TLdbStatement find = db.Prepare("SELECT UserId FROM T_User WHERE LoginName = ?");
        if (!find) return false;
        BindText(find.get(), 1, a.loginName);
        // An existing row is reused as it is, and its password is not rewritten.
        if (sqlite3_step(find.get()) == SQLITE_ROW) {
            m_users.push_back(sqlite3_column_int64(find.get(), 0));
            continue;
        }
        TLdbStatement add = db.Prepare(
            "INSERT INTO T_User (LoginName, LoginPassWord, UserName, UserGradeId, UserClassId, coin, "
            "UserCompany, "
            "UserHeadArea, UserEmail, UserPhone, Cellphone, AddTime) VALUES (?,?,?,3,1,100,?,?,?,?,?,?)");
        if (!add) return false;
        BindText(add.get(), 1, a.loginName);
        // The password is stored only in the digest form that SiteLogin computes.
        BindText(add.get(), 2, SiteLogin::PasswordDigest(a.password));
        BindText(add.get(), 3, Pick(kNames));
        BindText(add.get(), 4, "演示物流有限公司");
        BindText(add.get(), 5, "杭州市西湖区");
        BindText(add.get(), 6, a.loginName + "@example.com");
        BindText(add.get(), 7, "0571-88888888");
        BindText(add.get(), 8, "13800000000");
        // The account appears registered 30 days before now.
        BindText(add.get(), 9, DemoTime(86400 * 30));
        if (!Step(db, add.get())) return false;
        const std::int64_t id = sqlite3_last_insert_rowid(db.Handle());
        m_users.push_back(id);
        // OR IGNORE keeps an existing profile row for this id.
        db.Exec(
            "INSERT OR IGNORE INTO T_UserInfo (UserId, CompanySummary, LicenseNo, Provices, City, County) "
            "VALUES (" +
            std::to_string(id) + ", '演示公司简介', 'L" + std::to_string(id) + "', 0, 0, 0)");
    }

    TLdbStatement count = db.Prepare(
        "SELECT (SELECT count(*) FROM T_SourceInformation) + "
        "(SELECT count(*) FROM T_CarInformation) + (SELECT count(*) FROM T_SpecialLine)");
    if (!count || sqlite3_step(count.get()) != SQLITE_ROW) return false;
    // Any cargo, vehicle or line row means the database was filled before, or holds real data, and
    // nothing is added.
    if (sqlite3_column_int64(count.get(), 0) > 0) return true;

    // Every insert below joins one transaction, so a failure rolls back the whole batch and no
    // half-filled set stays behind.
    if (!db.Begin()) return false;
    bool ok = true;
    // 172200 seconds, ten minutes short of two days, so every random age falls inside the window.
    const int window = 2 * 86400 - 600;  // inside the clients' two-day mirror
    for (int i = 0; i < kSourcesPerKind && ok; ++i) {
        // Each iteration writes one row of each kind for the same random account; 200 iterations
        // give 600 rows.
        const std::int64_t user = m_users[m_rng() % m_users.size()];
        ok = InsertSource(db, user, static_cast<int>(m_rng() % window), nullptr) &&
             InsertCar(db, user, static_cast<int>(m_rng() % window), nullptr) &&
             InsertLine(db, user, static_cast<int>(m_rng() % window), nullptr);
    }
    // Site messages to the first account, and two of his route subscriptions.
    for (int i = 0; i < 5 && ok; ++i) {
        // m_users holds exactly the three accounts here, since each pass of the account loop
        // pushed one id or returned. The recipient alternates between the second and third
        // account, the sender is the first, and the messages are 1 to 5 hours old.
        ok = db.Exec(
            "INSERT INTO T_Activity (Title, Contents, Uid, AddTime, TypeID, Url, isRed, FromUid) VALUES "
            "('关于您发布的货源', '您好，请问货物还在吗？请回电。', " +
            std::to_string(m_users[1 + i % 2]) + ", '" + DemoTime(3600 * (i + 1)) + "', 191, '', 0, " +
            std::to_string(m_users[0]) + ")");
    }
    // Both rows belong to the first account, with independently random start and arrival areas,
    // and carry a time three days before now.
    for (int i = 0; i < 2 && ok; ++i) {
        const std::string when = DemoTime(86400 * 3);
        ok = db.Exec(
            "INSERT INTO T_OrderCondition (UserID, StartArea, ArrivedArea, Type, BeginTime, EndTime, "
            "OrderObject, OrderWay, UpdateNumber, SMoney, Status, UpdateTime, IsRound, AddTime) VALUES (" +
            std::to_string(m_users[0]) + ", " + std::to_string(Area()) + ", " + std::to_string(Area()) +
            ", 0, '" + when + "', '" + when + "', 4, 4, 0, '', 0, '" + when + "', 0, '" + when + "')");
    }
    if (!ok) {
        db.Rollback();
        return false;
    }
    return db.Commit();
}

bool TDemoData::PublishOne(TLdb& db, TPluginPush& push)
{
    // Filled here only when Fill did not run in this process; every user id is then taken, and id
    // 1 serves when the table is empty.
    if (m_users.empty()) {
        TLdbStatement s = db.Prepare("SELECT UserId FROM T_User ORDER BY UserId");
        if (!s) return false;
        while (sqlite3_step(s.get()) == SQLITE_ROW) m_users.push_back(sqlite3_column_int64(s.get(), 0));
        if (m_users.empty()) m_users.push_back(1);
    }
    const std::int64_t user = m_users[m_rng() % m_users.size()];
    // 0 is cargo, 1 a vehicle and 2 a line. The push's kind is this number plus one, and kTables
    // uses the same order to find the table for reading the row back.
    const int kind = static_cast<int>(m_rng() % 3);
    std::int64_t key = 0;
    const bool ok = kind == 0   ? InsertSource(db, user, 0, &key)
                    : kind == 1 ? InsertCar(db, user, 0, &key)
                                : InsertLine(db, user, 0, &key);
    if (!ok) return false;
    static const char* const kTables[] = {"T_SourceInformation", "T_CarInformation", "T_SpecialLine"};
    // Reset so that no rows or fields of an earlier announcement remain in it.
    push = TPluginPush{};
    push.kind = std::to_string(kind + 1);
    return db.RowByKey(*LdbSchema::FindTable(kTables[kind]), key, push.rows);
}
