#pragma once
// kestrix-node's own side of the wire protocol: the values only the node chooses, and the error
// codes and texts it answers with. The ids and item names both sides speak come from
// WireProtocol.h. Qt-free.
#include <cstdint>
#include <string_view>

#include "WireProtocol.h"

namespace NodeProtocol {

// The node's database, as clients name it in "DatabaseId".
inline constexpr std::string_view kDatabaseId = "LDB";
// "FromPluginId" of the node's plug-in messages.
inline constexpr std::string_view kPluginName = "CSPlugin";
// "PluginMsgType" of a plug-in message announcing added, changed or removed information.
inline constexpr std::int32_t kPluginMsgInformation = 1;
// The node list line's node type of this node (a root node).
inline constexpr std::int32_t kNodeTypeRoot = 0;

struct Error {
    std::string_view code;
    std::string_view text;
};

inline constexpr Error kErrNotAuthenticated{"0100101", "Not logged in, or the session has ended."};
inline constexpr Error kErrBadRequest{"0100102", "The request is malformed."};
inline constexpr Error kErrUnknownTask{"0100103", "Unknown task."};
inline constexpr Error kErrNotAllowed{"0100104", "Not allowed for this user."};
inline constexpr Error kErrUnknownNode{"0100105", "Unknown node."};
inline constexpr Error kErrUserExists{"0100201", "UserId already exists."};
inline constexpr Error kErrNoSuchUser{"0108301", "No such user."};
inline constexpr Error kErrUnknownPlugin{"0105301", "Unknown plug-in function."};
inline constexpr Error kErrBadInParcel{"0105302", "Cannot unzip InParcelStream."};
inline constexpr Error kErrUnknownDatabase{"0105304", "Unknown database."};
inline constexpr Error kErrNoConnection{"0111501", "No such connection."};
inline constexpr Error kErrQueryGone{"0107101", "The query does not exist or has expired."};
inline constexpr Error kErrBadPage{"0107102", "Bad page size or page number."};
// SQL errors and refusals carry their own text under this code.
inline constexpr std::string_view kErrSqlCode = "0105303";
inline constexpr Error kErrLoginFailed{"0100001", "Unknown user or wrong password."};

}  // namespace NodeProtocol
