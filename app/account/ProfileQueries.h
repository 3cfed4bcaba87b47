#pragma once
// What the profile window reads and writes, without its widgets: the joined profile row on the
// server, its mirror in the local cache's T_User, the area lists of the three drop-downs, and the
// two server updates of "提交". Every value reaches SQL through SqlText; a user id that is not a
// number builds no statement.
#include <optional>
#include <string>
#include <vector>

class TRecordSet;
class TServerCall;

namespace ProfileQueries {

// The columns behind the edits, UTF-8.
struct TProfileFields {
    std::string company;  // UserCompany
    std::string address;  // UserHeadArea
    std::string contact;  // UserName
    std::string email;    // UserEmail
    std::string phone;    // UserPhone
    std::string mobile;   // Cellphone
    std::string fax;      // Fax
    std::string qq;       // QQ
    std::string summary;  // T_UserInfo.CompanySummary
    std::string licence;  // T_UserInfo.LicenseNo
};

struct TAreaIds {
    int province = 0;
    int city = 0;
    int county = 0;
};

struct TAreaItem {
    int id = 0;
    std::string name;
};

// ---- Statements

// The user's T_User row joined with his T_UserInfo row.
std::optional<std::string> ProfileQuery(const std::string& userId);
std::string LocalUserQuery(const std::string& userId);
// The T_User columns of the fields ("update T_User set UserCompany=… where UserId=N"); the same
// text runs on the server and on the cache.
std::optional<std::string> UserUpdate(const std::string& userId, const TProfileFields& fields);
std::optional<std::string> LocalUserInsert(const std::string& userId, const std::string& contact,
                                           const std::string& gradeId);
std::optional<std::string> UserInfoQuery(const std::string& userId);
std::optional<std::string> UserInfoUpdate(const std::string& userId, const TProfileFields& fields,
                                          const TAreaIds& areas);
std::optional<std::string> UserInfoInsert(const std::string& userId, const TProfileFields& fields,
                                          const TAreaIds& areas);

// ---- The row

TProfileFields FieldsOf(const TRecordSet& row);
TAreaIds AreasOf(const TRecordSet& row);

// ---- Area lists from the cache, in the order the cache returns them.

std::vector<TAreaItem> Provinces();
std::vector<TAreaItem> ChildAreas(int parentId);

// ---- Operations

// Fetches the joined row. True when the call went through (rows may be empty); false with the
// error in `server`.
bool LoadProfile(TServerCall& server, const std::string& userId, TRecordSet& row);

// Mirrors the fetched row into the cache: the user's row updated when there is one, else a new
// row with the contact and the grade. False when a statement was refused or failed.
bool MirrorProfile(const std::string& userId, const std::string& gradeId, const TProfileFields& fields);

enum class TSaveResult {
    ServerFailed,  // nothing more was done (the failure is in the text log)
    LocalFailed,   // the server rows hold the change; the cache does not
    Saved,
};
// T_User then T_UserInfo on the server (the user's T_UserInfo row is made when he has none yet,
// so the summary, licence and areas are never dropped), then T_User in the cache.
TSaveResult SaveProfile(TServerCall& server, const std::string& userId, const TProfileFields& fields,
                        const TAreaIds& areas);

}  // namespace ProfileQueries
