#pragma once
// The site's logins (T_User's LoginName and password digest) as the anonymous service account
// meets them: the client's login look-up, which the node runs itself with bound values, and the
// proof that a password is a site login's, which registering a middleware user needs.
// Called on worker threads with the thread's own connection.
#include <optional>
#include <string>
#include <string_view>

#include "Ldb.h"
#include "RecordSet.h"

namespace SiteLogin {

// Upper-case hexadecimal MD5 of the password's GBK bytes, as T_User keeps it.
std::string PasswordDigest(const std::string& password);

struct Lookup {
    std::string loginName;
    std::string digest;
};
// The client's login look-up and nothing else:
//   SELECT top 1 * FROM [T_User] WHERE LoginName='…' AND LoginPassWord='…'
// (keywords in any case, any blanks, the brackets optional, one trailing ";"), with its two
// quoted values unquoted. Empty for any other text.
std::optional<Lookup> ParseLookup(std::string_view sql);

// That login's row when the digest is his, else no row; every column, the digest as NULL.
bool RunLookup(TLdb& db, const Lookup& lookup, TRecordSet& rows);

// Whether `password` is the password of the site login `loginName`. A login without a digest
// is proved by nothing.
bool Proves(TLdb& db, const std::string& loginName, const std::string& password);

}  // namespace SiteLogin
