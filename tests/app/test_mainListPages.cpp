// The local lists' count and page statements run on a cache full of ties (equal times, areas and
// notes): every page of every kind, filter and order holds exactly the rows a plain statement over
// the union of both tables gives, also where a page is read from the end.
#include "MainWindowFixture.h"

#include "MainListQueries.h"

#include <QRandomGenerator>

using namespace MainListQueries;

namespace {

// Rows per page; each page statement is asked for this many rows at every offset, and the plain
// statement takes the same LIMIT, so the two are compared page by page.
constexpr int kPage = 27;

// The combined list the plain way: one union of both tables, ordered as a whole.
const std::string kPlainUnion =
    "select 1 as inType,InforId,StartArea,ArrivedArea,InforNote as CarNote,Addtime as AddTime,UserId "
    "from T_SourceInformation union all select 2 as inType,InforId,StartArea,ArrivedArea,CarNote,AddTime,"
    "UserId from T_CarInformation";

// Returns the direction word with a leading space, so it can follow a column name directly.
std::string Dir(bool descending)
{
    return descending ? " desc" : " asc";
}

// The order each list promises, written out whole.
std::string PlainOrder(const std::string& kind, const TListSort& sort)
{
    // The tie-breakers after the chosen column make the order total, so each page has exactly one
    // right content: equal values fall back to newest AddTime, then the larger key, and in the
    // combined list cargo (inType 1) before vehicle (inType 2) when both tables share an InforId.
    // For example, ascending departure in the combined list gives " order by StartArea asc,AddTime
    // desc,InforId desc,inType asc".
    const bool d = sort.descending;
    const bool combined = kind == "1";
    const std::string key = kind == "4" ? "Sid" : "InforId";
    // The combined list reads the cargo note under the CarNote alias of the union, so kinds 1 and
    // 3 sort on the same column name.
    const std::string note = kind == "1"   ? "CarNote"
                             : kind == "2" ? "InforNote"
                             : kind == "3" ? "CarNote"
                                           : "Introductions";
    const std::string ties =
        combined ? ",AddTime desc,InforId desc,inType asc" : ",AddTime desc," + key + " desc";
    switch (sort.key) {
        case TListSortKey::AddTime:
            // Here the second key follows the chosen direction, so the ascending order is the
            // exact mirror of the descending one.
            return " order by AddTime" + Dir(d) + "," + key + Dir(d) +
                   (combined ? ",inType asc" : std::string());
        case TListSortKey::Kind:
            // Only the combined list has a kind to sort on; the single-table lists keep newest
            // first whichever direction was asked.
            return combined ? " order by inType" + Dir(d) + ",AddTime desc,InforId desc"
                            : " order by AddTime desc," + key + " desc";
        case TListSortKey::Start:
            return " order by StartArea" + Dir(d) + ties;
        case TListSortKey::Arrived:
            return " order by ArrivedArea" + Dir(d) + ties;
        case TListSortKey::Note:
            return " order by " + note + Dir(d) + ties;
    }
    // Reached only for a key outside the five handled ones, giving no order clause.
    return {};
}

std::string PlainSource(const std::string& kind)
{
    // The combined list is a parenthesised union, so "select * from" and a where clause can be put
    // around it like around a table.
    if (kind == "1") return "(" + kPlainUnion + ")";
    return kind == "2" ? "T_SourceInformation" : kind == "3" ? "T_CarInformation" : "T_SpecialLine";
}

// A combined row's identity is its inType and its key, so cargo 5 and vehicle 5 read "1-5" and
// "2-5". A failed statement yields a single entry holding its text, which makes the comparison
// fail and show it. A page read from the end arrives back to front and is turned round here.
QStringList Keys(const std::string& kind, const std::string& sql, bool reversed = false)
{
    QStringList keys;
    const auto table = QueryCacheTable(sql);
    if (!table) return {QStringLiteral("<failed> ") + QString::fromStdString(sql)};
    for (table->First(); !table->Eof(); table->Next()) {
        const std::string key = table->FieldByName(kind == "4" ? "Sid" : "InforId");
        keys << QString::fromStdString((kind == "1" ? table->FieldByName("inType") + "-" : std::string()) +
                                       key);
    }
    if (reversed) std::reverse(keys.begin(), keys.end());
    return keys;
}

class MainListPages : public MainWindowFixture {};

}  // namespace

TEST_F(MainListPages, EveryPageMatchesThePlainStatement)
{
    // Few distinct values, so that ties decide much of every order.
    QRandomGenerator random(20240503);
    const QDateTime base(QDate(2024, 5, 3), QTime(8, 0, 0));
    const int areas[] = {Area::kNanjing, Area::kShanghai, Area::kBeijing};
    // Only twenty distinct minutes for 210 entries, so many AddTimes are equal and the key
    // tie-breakers decide.
    const auto time = [&] { return base.addSecs(60 * random.bounded(20)); };
    for (int id = 1; id <= 70; ++id) {
        AddSource(id, areas[random.bounded(3)], areas[random.bounded(3)], time());
        AddCar(id, areas[random.bounded(3)], areas[random.bounded(3)], time());  // same ids as cargo
        AddLine(id, areas[random.bounded(3)], areas[random.bounded(3)], time());
    }
    // Only every third cargo note and every fourth vehicle note is set, so sorting by note meets
    // large groups of equal notes.
    Exec("update T_SourceInformation set InforNote='甲' where InforId % 3 = 0");
    Exec("update T_CarInformation set CarNote='乙' where InforId % 4 = 0");

    // An empty filter means no where clause; a single space still gets "where 1=1"; the third
    // keeps two departure areas.
    const std::string filters[] = {
        "", " ",
        " AND StartArea in(" + std::to_string(Area::kNanjing) + "," + std::to_string(Area::kBeijing) + ")"};
    const TListSortKey keys[] = {TListSortKey::AddTime, TListSortKey::Kind, TListSortKey::Start,
                                 TListSortKey::Arrived, TListSortKey::Note};
    for (const std::string kind : {"1", "2", "3", "4"}) {
        for (const std::string& filter : filters) {
            // Mirrors how the local statements treat the filter: any non-empty filter, a blank one
            // too, follows "where 1=1 ".
            const std::string where = filter.empty() ? std::string() : " where 1=1 " + filter;
            // The count is checked first because the total decides both the offsets and which
            // pages are read from the end.
            const std::string count = CacheCount(LocalCountSql(kind, filter));
            ASSERT_EQ(count, CacheCount("select count(*) from " + PlainSource(kind) + where))
                << kind << filter;
            const int total = std::stoi(count);
            for (const TListSortKey key : keys) {
                for (const bool descending : {true, false}) {
                    const TListSort sort{key, descending};
                    // With total 0 no page is read. For the unfiltered combined list, 70 cargo
                    // plus 70 vehicles give 140 rows, so offsets 0, 27, 54, 81, 108 and 135 are
                    // read.
                    for (int offset = 0; offset < total; offset += kPage) {
                        // The total lets LocalPageSql choose to read a back page from the end;
                        // page.reversed tells Keys to turn that page round before comparing.
                        const TPageSql page = LocalPageSql(kind, filter, sort, offset, kPage, total);
                        const std::string plain = "select * from " + PlainSource(kind) + where +
                                                  PlainOrder(kind, sort) + " LIMIT " +
                                                  std::to_string(offset) + "," + std::to_string(kPage);
                        EXPECT_EQ(Keys(kind, page.sql, page.reversed), Keys(kind, plain))
                            << "kind " << kind << " filter '" << filter << "' sort " << static_cast<int>(key)
                            << (descending ? " desc" : " asc") << " offset " << offset << "\n"
                            << page.sql;
                    }
                }
            }
        }
    }
}
