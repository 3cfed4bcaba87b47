/*
 * Matches newly inserted published rows (cargo sources, vehicle sources, special lines) against
 * the stored route subscriptions in T_OrderCondition and writes the resulting notifications.
 * Deliver walks a change list, reads each inserted row's publisher and areas through ReadEntry,
 * and asks Find for the subscribers whose route covers that start and arrival. Find widens both
 * areas to their ancestors through a TAreaTree, which Load fills from T_Provinces. For each hit,
 * Deliver inserts a site message and/or an SMS request and queues a push, all under the node's
 * system caller, which TCallerScope restores on every return.
 */
#include "SubscriptionMatch.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <unordered_set>

#include "WireProtocol.h"

// Returns true only when the query ran to SQLITE_DONE; an open or prepare failure gives false, and
// rows added before a failing step stay in the tree.
bool TAreaTree::Load(const std::string& path)
{
    sqlite3* db = nullptr;
    bool ok = false;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT ID, Fid, Province_city FROM T_Provinces", -1, &s, nullptr) ==
            SQLITE_OK) {
            int rc;
            while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
                const unsigned char* name = sqlite3_column_text(s, 2);
                Add(sqlite3_column_int64(s, 0), sqlite3_column_int64(s, 1),
                    name ? reinterpret_cast<const char*>(name) : "");
            }
            ok = rc == SQLITE_DONE;
        }
        // Finalizing a null statement is a no-op in SQLite, so this also runs when prepare failed.
        sqlite3_finalize(s);
    }
    // SQLite asks for the handle to be closed even when the open failed, and a null handle is
    // accepted, so closing happens on every path.
    sqlite3_close_v2(db);
    return ok;
}

// A later row with the same id replaces the parent; an empty name leaves any earlier name in
// place, so Name may fall back to the number.
void TAreaTree::Add(std::int64_t id, std::int64_t parent, std::string name)
{
    m_parent[id] = parent;
    if (!name.empty()) m_name[id] = std::move(name);
}

// Example: parents 5→3, 3→1, 1→0 give {5, 3, 1}. A parent of zero or below ends the walk, and an
// id with no row gives just {id}.
std::vector<std::int64_t> TAreaTree::WithAncestors(std::int64_t id) const
{
    std::vector<std::int64_t> out{id};
    for (auto it = m_parent.find(id); it != m_parent.end() && it->second > 0;
         it = m_parent.find(it->second)) {
        // Stops at a loop such as 2→3→2 instead of walking it forever.
        if (std::find(out.begin(), out.end(), it->second) != out.end()) break;
        out.push_back(it->second);
    }
    return out;
}

std::string TAreaTree::Name(std::int64_t id) const
{
    const auto it = m_name.find(id);
    return it == m_name.end() ? std::to_string(id) : it->second;
}

namespace SubscriptionMatch {
namespace {

// Ways of notifying (OrderWay): 1 e-mail, 2 SMS, 3 site message, 4 SMS+e-mail, 5 e-mail+site
// message, 6 SMS+site message, 7 all three. E-mail has no request table: it is not delivered.
bool WaySms(std::int64_t way)
{
    return way == 2 || way == 4 || way == 6 || way == 7;
}
bool WaySite(std::int64_t way)
{
    return way == 3 || way == 5 || way == 6 || way == 7;
}

// Produces digits and commas only, e.g. {5, 3, 1} → "5,3,1". In Find the list always holds at
// least the entry's own area, so the IN lists are never empty.
std::string IdList(const std::vector<std::int64_t>& ids)
{
    std::string out;
    for (std::int64_t id : ids) {
        if (!out.empty()) out += ",";
        out += std::to_string(id);
    }
    return out;
}

// Restores the connection's caller when the node's own writes are done.
class TCallerScope {
public:
    // The previous caller is saved before switching, and the destructor puts it back on every
    // return path of Deliver, including the early error returns.
    TCallerScope(TLdb& db, std::int64_t caller) : m_db(db), m_saved(db.Caller()) { db.SetCaller(caller); }
    ~TCallerScope() { m_db.SetCaller(m_saved); }
    TCallerScope(const TCallerScope&) = delete;
    TCallerScope& operator=(const TCallerScope&) = delete;

private:
    TLdb& m_db;
    std::int64_t m_saved;
};

// Any kind that is neither a cargo nor a vehicle source gets the special-line word in the message
// text.
std::string_view KindWord(std::string_view kind)
{
    if (kind == PluginContract::kKindCargoSource) return "货源";
    if (kind == PluginContract::kKindVehicleSource) return "车源";
    return "专线";
}

// Reads only the first matching row. When the row is already gone, it returns true and leaves the
// fields after kind and key at zero, which Deliver then skips.
bool ReadEntry(TLdb& db, const LdbSchema::Table& table, std::string_view kind, std::int64_t key,
               TPublishedEntry& entry, std::string& error)
{
    TLdbStatement s = db.Prepare("SELECT UserId, StartArea, ArrivedArea FROM " + std::string(table.name) +
                                 " WHERE " + std::string(table.key) + "=?");
    if (!s) {
        error = db.LastError();
        return false;
    }
    sqlite3_bind_int64(s.get(), 1, key);
    entry = {std::string(kind), key, 0, 0, 0};
    const int rc = sqlite3_step(s.get());
    if (rc == SQLITE_ROW) {
        entry.publisher = sqlite3_column_int64(s.get(), 0);
        entry.start = sqlite3_column_int64(s.get(), 1);
        entry.arrived = sqlite3_column_int64(s.get(), 2);
        return true;
    }
    if (rc == SQLITE_DONE) return true;  // removed again by the same statement
    error = sqlite3_errmsg(db.Handle());
    return false;
}

struct TSubscriber {
    std::string loginName;
    std::string cellphone;
};

// An unknown user still returns true with empty names: Deliver then sends no SMS and queues no
// push, but it can still write the site message.
bool ReadSubscriber(TLdb& db, std::int64_t user, TSubscriber& out, std::string& error)
{
    TLdbStatement s = db.Prepare("SELECT LoginName, Cellphone FROM T_User WHERE UserId=?");
    if (!s) {
        error = db.LastError();
        return false;
    }
    sqlite3_bind_int64(s.get(), 1, user);
    out = {};
    const int rc = sqlite3_step(s.get());
    if (rc == SQLITE_ROW) {
        const unsigned char* login = sqlite3_column_text(s.get(), 0);
        const unsigned char* phone = sqlite3_column_text(s.get(), 1);
        if (login) out.loginName = reinterpret_cast<const char*>(login);
        if (phone) out.cellphone = reinterpret_cast<const char*>(phone);
        return true;
    }
    if (rc == SQLITE_DONE) return true;
    error = sqlite3_errmsg(db.Handle());
    return false;
}

// Runs one node INSERT with text values bound in order; `id` the new row's key.
bool Insert(TLdb& db, const std::string& sql, const std::vector<std::string>& texts,
            const std::vector<std::int64_t>& numbers, std::int64_t& id, std::string& error)
{
    TLdbStatement s = db.Prepare(sql);
    if (!s) {
        error = db.LastError();
        return false;
    }
    // Texts bind to the first placeholders and numbers to the rest, so every statement passed here
    // must list its text values before its numeric ones. For example, T_Activity takes title and
    // text first, then author, type id and subscriber. SQLITE_TRANSIENT makes SQLite copy each
    // text.
    int i = 1;
    for (const std::string& t : texts)
        sqlite3_bind_text(s.get(), i++, t.data(), int(t.size()), SQLITE_TRANSIENT);
    for (std::int64_t n : numbers) sqlite3_bind_int64(s.get(), i++, n);
    if (sqlite3_step(s.get()) != SQLITE_DONE) {
        error = sqlite3_errmsg(db.Handle());
        return false;
    }
    // This is the rowid of the insert just stepped on this connection, and it becomes the push's
    // activity id.
    id = sqlite3_last_insert_rowid(db.Handle());
    return true;
}

}  // namespace

// Area lineage lets a subscription to a parent area catch entries in any of its sub-areas: a start
// in area 5 with ancestors 3 and 1 matches StartArea 5, 3 or 1. The UNION ALL's second half
// matches the reversed route for subscriptions that also cover the return. ?1 excludes the
// publisher's own subscriptions, and ?2 is the current time.
bool Find(TLdb& db, const TAreaTree* areas, const TPublishedEntry& entry, std::vector<TSubscriptionHit>& hits,
          std::string& error)
{
    hits.clear();
    const auto lineage = [&](std::int64_t id) {
        return areas ? areas->WithAncestors(id) : std::vector<std::int64_t>{id};
    };
    const std::string from = IdList(lineage(entry.start));
    const std::string to = IdList(lineage(entry.arrived));
    // Cargo sources meet subscriptions of cargo (1) or both (4); vehicle sources and special
    // lines, which both offer transport, those of anything else ("车源").
    const std::string object =
        entry.kind == PluginContract::kKindCargoSource ? "OrderObject IN (1,4)" : "IFNULL(OrderObject,0)<>1";
    // IsRound: 1 one way, 2 the return only, anything else both ways. A subscription is valid
    // from BeginTime on and, when its EndTime lies after BeginTime, until EndTime; the client
    // writes both as the same instant for subscriptions without an end.
    const std::string common =
        " AND UserID<>?1 AND IFNULL(Status,0)=0 AND " + object +
        " AND (BeginTime IS NULL OR BeginTime<=?2)"
        " AND (EndTime IS NULL OR BeginTime IS NULL OR EndTime<=BeginTime OR EndTime>=?2)";
    const std::string sql =
        "SELECT UserID, Type, OrderWay FROM T_OrderCondition WHERE StartArea IN (" + from +
        ") AND ArrivedArea IN (" + to + ") AND IFNULL(IsRound,0)<>2" + common +
        " UNION ALL SELECT UserID, Type, OrderWay FROM T_OrderCondition WHERE StartArea IN (" + to +
        ") AND ArrivedArea IN (" + from + ") AND IFNULL(IsRound,0)<>1" + common;
    TLdbStatement s = db.Prepare(sql);
    if (!s) {
        error = db.LastError();
        return false;
    }
    // The current time comes from SQLite in the same "yyyy-MM-dd HH:mm:ss.fff" text form as the
    // stored times, so the BeginTime/EndTime checks compare like texts.
    TLdbStatement now = db.Prepare("SELECT strftime('%Y-%m-%d %H:%M:%f','now','localtime')");
    if (!now || sqlite3_step(now.get()) != SQLITE_ROW) {
        error = db.LastError();
        return false;
    }
    sqlite3_bind_int64(s.get(), 1, entry.publisher);
    sqlite3_bind_value(s.get(), 2, sqlite3_column_value(now.get(), 0));
    // Several matching subscriptions of one user merge into one hit, with their channels OR-ed
    // together. The map also returns hits in ascending user id.
    std::map<std::int64_t, TSubscriptionHit> bySubscriber;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
        const std::int64_t user = sqlite3_column_int64(s.get(), 0);
        const bool temporary = sqlite3_column_int64(s.get(), 1) == 1;
        const std::int64_t way = sqlite3_column_int64(s.get(), 2);
        TSubscriptionHit& hit = bySubscriber[user];
        hit.subscriber = user;
        // A temporary subscription is always notified by SMS.
        hit.sms = hit.sms || temporary || WaySms(way);
        // A temporary subscription gets no site message, even when its way includes one.
        hit.siteMessage = hit.siteMessage || (!temporary && WaySite(way));
    }
    if (rc != SQLITE_DONE) {
        error = sqlite3_errmsg(db.Handle());
        return false;
    }
    for (auto& [user, hit] : bySubscriber) hits.push_back(hit);
    return true;
}

// Only inserts into the three published tables are considered; every other change is skipped. The
// first failure returns false with `error` set, and notifications written for earlier hits are not
// undone here.
bool Deliver(TPluginContext& ctx, const std::vector<TLdbChange>& changes, std::string& error)
{
    struct Published {
        std::string_view table;
        std::string_view kind;
    };
    static constexpr Published kPublished[] = {
        {"T_SourceInformation", PluginContract::kKindCargoSource},
        {"T_CarInformation", PluginContract::kKindVehicleSource},
        {"T_SpecialLine", PluginContract::kKindSpecialLine},
    };
    TCallerScope asNode(ctx.db, TLdb::kSystem);
    // Reused across entries; Find clears it before filling it.
    std::vector<TSubscriptionHit> hits;
    for (const TLdbChange& c : changes) {
        if (c.op != TLdbChange::Insert) continue;
        const auto p = std::find_if(std::begin(kPublished), std::end(kPublished),
                                    [&](const Published& p) { return p.table == c.table; });
        if (p == std::end(kPublished)) continue;
        const LdbSchema::Table* table = LdbSchema::FindTable(p->table);
        TPublishedEntry entry;
        if (!table || !ReadEntry(ctx.db, *table, p->kind, c.key, entry, error)) return false;
        // A key or publisher of zero means the row was not found or has no publisher, so it is
        // skipped.
        if (entry.key == 0 || entry.publisher == 0) continue;
        if (!Find(ctx.db, ctx.areas, entry, hits, error)) return false;
        if (hits.empty()) continue;
        // Area names come from the tree when there is one; otherwise the bare area ids are used,
        // e.g. "12→34".
        const std::string route =
            (ctx.areas ? ctx.areas->Name(entry.start) : std::to_string(entry.start)) + "→" +
            (ctx.areas ? ctx.areas->Name(entry.arrived) : std::to_string(entry.arrived));
        const std::string title = "订制提醒：" + route + " 新" + std::string(KindWord(entry.kind));
        const std::string text = "您订制的线路 " + route + " 有新发布的" + std::string(KindWord(entry.kind)) +
                                 "（编号 " + std::to_string(entry.key) + "）。";
        for (const TSubscriptionHit& hit : hits) {
            TSubscriber who;
            if (!ReadSubscriber(ctx.db, hit.subscriber, who, error)) return false;
            // Each stays 0 when its insert is skipped, so a push without a site message carries
            // activity id 0.
            std::int64_t activity = 0, request = 0;
            if (hit.siteMessage &&
                !Insert(ctx.db,
                        "INSERT INTO T_Activity (Title, Contents, AddTime, Url, Uid, TypeID, isRed, FromUid) "
                        "VALUES (?, ?, strftime('%Y-%m-%d %H:%M:%f','now','localtime'), '', ?, ?, 0, ?)",
                        {title, text}, {kServiceAuthor, kSiteMessageTypeId, hit.subscriber}, activity, error))
                return false;
            // An SMS request needs a cellphone on the subscriber's record; without one, the SMS is
            // dropped silently.
            if (hit.sms && !who.cellphone.empty() &&
                !Insert(ctx.db,
                        "INSERT INTO T_SendOther (SendPhone, SendContent, SMoney, AddTime, UserId, Status) "
                        "VALUES (?, ?, '0', strftime('%Y-%m-%d %H:%M:%f','now','localtime'), ?, 0)",
                        {who.cellphone, text}, {hit.subscriber}, request, error))
                return false;
            // A push is queued for every subscriber with a login name, even one whose way is
            // e-mail only (1), where neither insert ran.
            if (who.loginName.empty()) continue;
            TPluginPush push;
            push.kind = std::string(PluginContract::kKindSubscriptionMatch);
            push.toUser = who.loginName;
            push.entryKind = entry.kind;
            push.entryKey = entry.key;
            push.activityId = activity;
            ctx.pushes.push_back(std::move(push));
        }
    }
    return true;
}

}  // namespace SubscriptionMatch
