/*
 * Builds the profile statements for the server and the local cache and runs the load, mirror and
 * save steps with them. Every statement keyed on the user takes the id through UserKey, so an id
 * that is not a number yields no statement. SaveProfile updates T_User on the server, asks whether
 * a T_UserInfo row exists, inserts or updates it, and only then replays the same T_User text on
 * the cache.
 */
#include "ProfileQueries.h"

#include "CacheDb.h"
#include "DataHelpers.h"
#include "RecordSet.h"
#include "ServerCall.h"
#include "SqlText.h"
#include "VxMisc.h"

#include <charconv>

namespace ProfileQueries {

namespace {

std::optional<std::string> UserKey(const std::string& userId)
{
    // The id is trimmed before SqlNumber; what comes back is the number text spliced unquoted
    // after "UserId=", or nothing.
    return SqlNumber(TrimText(userId));
}

std::string Text(const TRecordSet& row, const char* column)
{
    return VariantText(row.FieldByName(column));
}

int Number(const TRecordSet& row, const char* column)
{
    const std::string text = TrimText(Text(row, column));
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Text that is not entirely a whole int, such as empty, "12a" or out of range, counts as 0.
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

std::vector<TAreaItem> AreaItems(const std::string& query)
{
    std::vector<TAreaItem> items;
    const auto table = QueryCacheTable(query);
    if (!table) return items;
    for (table->First(); !table->Eof(); table->Next()) {
        TAreaItem item;
        const std::string id = table->FieldByName("ID");
        // An ID that does not start with digits leaves item.id at 0; digits followed by other text
        // give the leading number.
        std::from_chars(id.data(), id.data() + id.size(), item.id);
        item.name = table->FieldByName("Province_city");
        items.push_back(std::move(item));
    }
    return items;
}

std::string AreaValues(const TAreaIds& areas)
{
    // Each id goes through SqlQuote as its decimal text, joined with commas in province, city,
    // county order, matching the column list of UserInfoInsert.
    return SqlQuote(std::to_string(areas.province)) + "," + SqlQuote(std::to_string(areas.city)) + "," +
           SqlQuote(std::to_string(areas.county));
}

}  // namespace

std::optional<std::string> ProfileQuery(const std::string& userId)
{
    const auto id = UserKey(userId);
    if (!id) return std::nullopt;
    return "select U.*,Uinfo.Provices,Uinfo.City,Uinfo.County,Uinfo.LicenseNo,Uinfo.CompanySummary from "
           "T_User as U  left join T_UserInfo as uinfo on u.UserID=Uinfo.UserID  where U.UserId=" +
           *id;
}

std::string LocalUserQuery(const std::string& userId)
{
    // Unlike the server statements, the cache key is quoted as given rather than checked as a
    // number.
    return "Select * from  T_User where UserID=" + SqlQuote(userId);
}

std::optional<std::string> UserUpdate(const std::string& userId, const TProfileFields& f)
{
    const auto id = UserKey(userId);
    if (!id) return std::nullopt;
    return "update T_User set UserCompany=" + SqlQuote(f.company) + ",UserHeadArea=" + SqlQuote(f.address) +
           ",UserName=" + SqlQuote(f.contact) + ",UserEmail=" + SqlQuote(f.email) +
           ",UserPhone=" + SqlQuote(f.phone) + ",Cellphone=" + SqlQuote(f.mobile) +
           ",Fax=" + SqlQuote(f.fax) + ",QQ=" + SqlQuote(f.qq) + " where UserId=" + *id;
}

std::optional<std::string> LocalUserInsert(const std::string& userId, const std::string& contact,
                                           const std::string& gradeId)
{
    const auto id = UserKey(userId);
    if (!id) return std::nullopt;
    return "insert into T_User(UserId,UserName,UserGradeId) values(" + SqlQuote(*id) + "," +
           SqlQuote(contact) + "," + SqlQuote(TrimText(gradeId)) + ")";
}

std::optional<std::string> UserInfoQuery(const std::string& userId)
{
    const auto id = UserKey(userId);
    if (!id) return std::nullopt;
    return "select UserId from T_UserInfo where UserId=" + *id;
}

std::optional<std::string> UserInfoUpdate(const std::string& userId, const TProfileFields& f,
                                          const TAreaIds& areas)
{
    const auto id = UserKey(userId);
    if (!id) return std::nullopt;
    return "update T_UserInfo set CompanySummary=" + SqlQuote(f.summary) +
           ",LicenseNo=" + SqlQuote(f.licence) + ",Provices=" + SqlQuote(std::to_string(areas.province)) +
           ",City=" + SqlQuote(std::to_string(areas.city)) +
           ",County=" + SqlQuote(std::to_string(areas.county)) + " where UserId=" + *id;
}

std::optional<std::string> UserInfoInsert(const std::string& userId, const TProfileFields& f,
                                          const TAreaIds& areas)
{
    const auto id = UserKey(userId);
    if (!id) return std::nullopt;
    // Here the checked id stands unquoted, while the texts and areas are quoted.
    return "insert into T_UserInfo(UserId,CompanySummary,LicenseNo,Provices,City,County) values(" + *id +
           "," + SqlQuote(f.summary) + "," + SqlQuote(f.licence) + "," + AreaValues(areas) + ")";
}

TProfileFields FieldsOf(const TRecordSet& row)
{
    TProfileFields f;
    f.company = Text(row, "UserCompany");
    f.address = Text(row, "UserHeadArea");
    f.contact = Text(row, "UserName");
    f.email = Text(row, "UserEmail");
    f.phone = Text(row, "UserPhone");
    f.mobile = Text(row, "Cellphone");
    f.fax = Text(row, "Fax");
    f.qq = Text(row, "QQ");
    f.summary = Text(row, "CompanySummary");
    f.licence = Text(row, "LicenseNo");
    return f;
}

TAreaIds AreasOf(const TRecordSet& row)
{
    // An area column that is blank or not a whole number reads as 0.
    return {Number(row, "Provices"), Number(row, "City"), Number(row, "County")};
}

std::vector<TAreaItem> Provinces()
{
    // Provinces are the rows with Depth '1'; ChildAreas then lists the rows whose Fid equals a
    // chosen item's id.
    return AreaItems("Select ID,Province_city,Fid from  T_Provinces where Depth='1'");
}

std::vector<TAreaItem> ChildAreas(int parentId)
{
    return AreaItems("Select ID,Province_city,Fid from  T_Provinces where Fid=" +
                     SqlQuote(std::to_string(parentId)));
}

bool LoadProfile(TServerCall& server, const std::string& userId, TRecordSet& row)
{
    row.Clear();
    const auto query = ProfileQuery(userId);
    if (!query) return true;  // no such user: nothing to show
    if (!server.Rows(*query, row)) return false;
    // A non-empty result is left on its first row, ready for FieldsOf and AreasOf.
    if (!row.IsEmpty()) row.First();
    return true;
}

bool MirrorProfile(const std::string& userId, const std::string& gradeId, const TProfileFields& fields)
{
    // Whether the user's cache row exists decides update or insert; a cache query that gives no
    // table is taken as no row, so the insert is chosen.
    const auto statement = QueryCacheTable(LocalUserQuery(userId))
                               ? UserUpdate(userId, fields)
                               : LocalUserInsert(userId, fields.contact, gradeId);
    // ExecCacheSql reports success as the text "1"; a statement that could not be built never
    // reaches it.
    return statement && ExecCacheSql(*statement) == "1";
}

TSaveResult SaveProfile(TServerCall& server, const std::string& userId, const TProfileFields& fields,
                        const TAreaIds& areas)
{
    const auto user = UserUpdate(userId, fields);
    const auto infoQuery = UserInfoQuery(userId);
    // Both statements are built before anything runs, so a bad id changes nothing on the server.
    if (!user || !infoQuery) return TSaveResult::ServerFailed;
    if (!server.Exec(*user)) return TSaveResult::ServerFailed;

    TRecordSet info;
    if (!server.Rows(*infoQuery, info)) {
        // By the time this read fails, the T_User update has already run on the server.
        WriteTextLog(FailureLogLine("修改用户资料－", "GetDetail", server.ErrorCode(), server.ErrorText()));
        return TSaveResult::ServerFailed;
    }
    const auto infoStatement =
        info.IsEmpty() ? UserInfoInsert(userId, fields, areas) : UserInfoUpdate(userId, fields, areas);
    if (!infoStatement || !server.Exec(*infoStatement)) return TSaveResult::ServerFailed;

    // The cache runs the same T_User text the server ran; a failure here gives LocalFailed with
    // both server tables already changed.
    return ExecCacheSql(*user) == "1" ? TSaveResult::Saved : TSaveResult::LocalFailed;
}

}  // namespace ProfileQueries
